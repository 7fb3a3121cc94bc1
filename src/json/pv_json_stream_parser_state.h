// The stream parser's states: one shared, data-free instance per
// state, each knowing which tokens it accepts, where a value takes it and its
// name for messages.
#pragma once

#include "json/pv_json_tokeniser.h"

namespace pv {

class PVJsonStreamParser;

// What parse() answers.
enum class PVJsonStreamParserStatus { Complete = 0, WaitingForData = 1, Error = 2 };

class PVJsonStreamParserState {
public:
    virtual ~PVJsonStreamParserState() = default;

    virtual bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const;
    virtual PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser& parser) const;
    // Moves the parser on after this state accepted the token (or, for an
    // enclosing state, after its nested container closed).
    virtual void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const;
    virtual bool needKey() const { return false; }
    bool isError() const { return isError_; }  // asked before every token: no virtual call
    virtual const char* name() const = 0;

protected:
    explicit PVJsonStreamParserState(bool isError = false) : isError_(isError) {}

private:
    const bool isError_;
};

class PVJsonStreamParserStateStart final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateStart& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateObjectStart final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateObjectStart& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    bool needKey() const override { return true; }
};

class PVJsonStreamParserStateObjectGotKey final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateObjectGotKey& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateObjectSeparator final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateObjectSeparator& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateObjectGotValue final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateObjectGotValue& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateObjectNeedKey final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateObjectNeedKey& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    bool needKey() const override { return true; }
};

class PVJsonStreamParserStateArrayStart final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateArrayStart& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateArrayGotValue final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateArrayGotValue& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateArrayNeedValue final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateArrayNeedValue& sharedInstance();
    const char* name() const override;
    bool shouldAcceptToken(const PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
    void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

class PVJsonStreamParserStateComplete final : public PVJsonStreamParserState {
public:
    static const PVJsonStreamParserStateComplete& sharedInstance();
    const char* name() const override;
    PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser&) const override;
};

class PVJsonStreamParserStateError final : public PVJsonStreamParserState {
public:
    PVJsonStreamParserStateError() : PVJsonStreamParserState(true) {}
    static const PVJsonStreamParserStateError& sharedInstance();
    const char* name() const override;
    PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser&) const override;
};

}  // namespace pv
