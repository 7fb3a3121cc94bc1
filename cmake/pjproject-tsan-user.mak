# Copied into the SIP stack's source folder as its user.mak in
# ThreadSanitizer builds. The stack compiles each file by a path relative to
# its library's build folder ("../src/pj/log.c"), and reports show that path
# as it is; debug information names the files from the stack's source folder
# instead, so that the race filter (src/voip/stack_race_pairs.cpp) tells the
# stack's frames from ours by that folder. Each library's make reads this
# file in its own build folder.
CFLAGS += -fdebug-prefix-map=..=$(abspath $(CURDIR)/..)
