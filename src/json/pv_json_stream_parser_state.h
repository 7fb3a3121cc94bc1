// The stream parser's states: one shared, data-free instance per
// state, each knowing which tokens it accepts, where a value takes it and its
// name for messages.
//
// The parser asks its state twice per token, so the answers are kept in the
// instances as constants (a set of accepted tokens, the state that follows
// one) and read without a virtual call; only the start state decides its
// transition in code.
#pragma once

#include <cstdint>

#include "json/pv_json_tokeniser.h"

namespace pv {

// Declared only so the state methods can take the parser by reference.
class PVJsonStreamParser;

// What parse() answers.
enum class PVJsonStreamParserStatus { Complete = 0, WaitingForData = 1, Error = 2 };

namespace json_state {
// One bit per token, the token's numeric value giving its position: a token whose value is 3 maps
// to 1 << 3 = 8. Every token's value must stay below 32, or the shift is undefined and the bit
// would not fit the 32-bit set.
constexpr std::uint32_t tokenBit(PVJsonTokeniserToken token) { return std::uint32_t{1} << static_cast<unsigned>(token); }
// The seven tokens that can open a value, as one mask a state can use for its accepted set: two
// container starts and five scalars.
constexpr std::uint32_t kValueTokens =
    tokenBit(PVJsonTokeniserToken::ArrayStart) | tokenBit(PVJsonTokeniserToken::ObjectStart) |
    tokenBit(PVJsonTokeniserToken::Number) | tokenBit(PVJsonTokeniserToken::String) |
    tokenBit(PVJsonTokeniserToken::True) | tokenBit(PVJsonTokeniserToken::False) |
    tokenBit(PVJsonTokeniserToken::Null);
}  // namespace json_state

// Each state is a set of constants fixed at construction. A state carries no per-parser data, so
// one instance can serve every parser at the same time.
class PVJsonStreamParserState {
public:
    virtual ~PVJsonStreamParserState() = default;

    // One AND against the accepted mask, with no virtual call, and the parser argument is unused.
    // With accepted_ equal to kValueTokens, a Number token gives a nonzero result and true; any
    // token outside those seven gives 0 and false.
    bool shouldAcceptToken(const PVJsonStreamParser& /*parser*/, PVJsonTokeniserToken token) const {
        return (accepted_ & json_state::tokenBit(token)) != 0;
    }
    // Complete and Error override this; every other state keeps the base answer.
    virtual PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser& parser) const;
    // Moves the parser on after this state accepted the token (or, for an
    // enclosing state, after its nested container closed).
    inline void shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const;
    // Both flags are read straight from the instance and default to false in the constructor.
    bool needKey() const { return needKey_; }
    bool isError() const { return isError_; }
    virtual const char* name() const = 0;

protected:
    // next: the state every accepted token (and a nested container's end)
    // leads to; nullptr for a state that decides in transition().
    constexpr PVJsonStreamParserState(std::uint32_t accepted, const PVJsonStreamParserState* next,
                                      bool needKey = false, bool isError = false)
        : accepted_(accepted), next_(next), needKey_(needKey), isError_(isError) {}

    // Empty by default, because a state with a fixed next_ needs nothing here. Start is the only
    // subclass that overrides it.
    virtual void transition(PVJsonStreamParser& /*parser*/, PVJsonTokeniserToken /*token*/) const {}

private:
    // The fields are const, so an instance cannot change once built, which is what lets it be
    // shared. Together with the constexpr constructor, this allows the instances to be initialised
    // as constants.
    const std::uint32_t accepted_;
    const PVJsonStreamParserState* const next_;
    const bool needKey_;
    const bool isError_;
};

// Its transition is computed in code rather than read from next_.
class PVJsonStreamParserStateStart final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateStart();
    static const PVJsonStreamParserStateStart& sharedInstance();
    const char* name() const override;

protected:
    void transition(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const override;
};

// Complete and Error are the two states that give their own parserShouldReturn answer.
class PVJsonStreamParserStateComplete final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateComplete();
    static const PVJsonStreamParserStateComplete& sharedInstance();
    const char* name() const override;
    PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser&) const override;
};

class PVJsonStreamParserStateError final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateError();
    static const PVJsonStreamParserStateError& sharedInstance();
    const char* name() const override;
    PVJsonStreamParserStatus parserShouldReturn(const PVJsonStreamParser&) const override;
};

// These object and array states differ only in the constants passed to their constexpr
// constructors and in their names.
class PVJsonStreamParserStateObjectStart final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateObjectStart();
    static const PVJsonStreamParserStateObjectStart& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateObjectGotKey final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateObjectGotKey();
    static const PVJsonStreamParserStateObjectGotKey& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateObjectSeparator final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateObjectSeparator();
    static const PVJsonStreamParserStateObjectSeparator& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateObjectGotValue final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateObjectGotValue();
    static const PVJsonStreamParserStateObjectGotValue& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateObjectNeedKey final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateObjectNeedKey();
    static const PVJsonStreamParserStateObjectNeedKey& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateArrayStart final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateArrayStart();
    static const PVJsonStreamParserStateArrayStart& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateArrayGotValue final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateArrayGotValue();
    static const PVJsonStreamParserStateArrayGotValue& sharedInstance();
    const char* name() const override;
};

class PVJsonStreamParserStateArrayNeedValue final : public PVJsonStreamParserState {
public:
    constexpr PVJsonStreamParserStateArrayNeedValue();
    static const PVJsonStreamParserStateArrayNeedValue& sharedInstance();
    const char* name() const override;
};

// The shared instances (built at compile time, so never in construction).
namespace json_state {
// sharedInstance returns these objects, so each state exists once for the whole program and a
// state's identity is its address.
extern const PVJsonStreamParserStateStart kStart;
extern const PVJsonStreamParserStateComplete kComplete;
extern const PVJsonStreamParserStateError kError;
extern const PVJsonStreamParserStateObjectStart kObjectStart;
extern const PVJsonStreamParserStateObjectGotKey kObjectGotKey;
extern const PVJsonStreamParserStateObjectSeparator kObjectSeparator;
extern const PVJsonStreamParserStateObjectGotValue kObjectGotValue;
extern const PVJsonStreamParserStateObjectNeedKey kObjectNeedKey;
extern const PVJsonStreamParserStateArrayStart kArrayStart;
extern const PVJsonStreamParserStateArrayGotValue kArrayGotValue;
extern const PVJsonStreamParserStateArrayNeedValue kArrayNeedValue;
}  // namespace json_state

// Each accessor returns the namespace-level object directly, with no function-local static, so a
// call carries no first-use initialisation check.
inline const PVJsonStreamParserStateStart& PVJsonStreamParserStateStart::sharedInstance() { return json_state::kStart; }
inline const PVJsonStreamParserStateComplete& PVJsonStreamParserStateComplete::sharedInstance() { return json_state::kComplete; }
inline const PVJsonStreamParserStateError& PVJsonStreamParserStateError::sharedInstance() { return json_state::kError; }
inline const PVJsonStreamParserStateObjectStart& PVJsonStreamParserStateObjectStart::sharedInstance() { return json_state::kObjectStart; }
inline const PVJsonStreamParserStateObjectGotKey& PVJsonStreamParserStateObjectGotKey::sharedInstance() { return json_state::kObjectGotKey; }
inline const PVJsonStreamParserStateObjectSeparator& PVJsonStreamParserStateObjectSeparator::sharedInstance() { return json_state::kObjectSeparator; }
inline const PVJsonStreamParserStateObjectGotValue& PVJsonStreamParserStateObjectGotValue::sharedInstance() { return json_state::kObjectGotValue; }
inline const PVJsonStreamParserStateObjectNeedKey& PVJsonStreamParserStateObjectNeedKey::sharedInstance() { return json_state::kObjectNeedKey; }
inline const PVJsonStreamParserStateArrayStart& PVJsonStreamParserStateArrayStart::sharedInstance() { return json_state::kArrayStart; }
inline const PVJsonStreamParserStateArrayGotValue& PVJsonStreamParserStateArrayGotValue::sharedInstance() { return json_state::kArrayGotValue; }
inline const PVJsonStreamParserStateArrayNeedValue& PVJsonStreamParserStateArrayNeedValue::sharedInstance() { return json_state::kArrayNeedValue; }

}  // namespace pv
