// The training corpus, made from synthesised speech and our own signals:
// level changes, band limits, white, pink and babble noise, silence and
// music-like tones, at 8 and 16 kHz, with a held-out share for checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sable_train {

struct Clip {
    std::string name;
    std::vector<std::int16_t> pcm;
};

struct Corpus {
    int rate = 16000;
    std::vector<Clip> train;
    std::vector<Clip> heldOut;
};

// rawDir holds 16 kHz mono WAV files (one utterance each, named from the
// sentence number on). Every tenth sentence is held out. The same seed
// gives the same corpus.
Corpus buildCorpus(const std::string& rawDir, int rate, unsigned seed);

}  // namespace sable_train
