// The stream writer's states: shared, data-free instances that
// place separators and readable whitespace and say what may come next.
#pragma once

namespace pv {

class PVJsonStreamWriter;

class PVJsonStreamWriterState {
public:
    virtual ~PVJsonStreamWriterState() = default;

    // True (with the writer's error set) when nothing may be written now.
    virtual bool isInvalidState(PVJsonStreamWriter& writer) const;
    virtual void appendSeparator(PVJsonStreamWriter& writer) const;
    // True (with the writer's error set) when only a key may come now.
    virtual bool expectingKey(PVJsonStreamWriter& writer) const;
    // Moves the writer on after an item was written in this state.
    virtual void transitionState(PVJsonStreamWriter& writer) const;
    // A line feed and two spaces per enclosing level (readable output only).
    virtual void appendWhitespace(PVJsonStreamWriter& writer) const;

protected:
    PVJsonStreamWriterState() = default;
};

class PVJsonStreamWriterStateStart final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateStart& sharedInstance();
    void transitionState(PVJsonStreamWriter& writer) const override;
};

class PVJsonStreamWriterStateComplete final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateComplete& sharedInstance();
    bool isInvalidState(PVJsonStreamWriter& writer) const override;
};

class PVJsonStreamWriterStateError final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateError& sharedInstance();
};

class PVJsonStreamWriterStateObjectStart : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateObjectStart& sharedInstance();
    bool expectingKey(PVJsonStreamWriter& writer) const override;
    void transitionState(PVJsonStreamWriter& writer) const override;
};

// A key after the first one: as ObjectStart, with a comma before it.
class PVJsonStreamWriterStateObjectKey final : public PVJsonStreamWriterStateObjectStart {
public:
    static const PVJsonStreamWriterStateObjectKey& sharedInstance();
    void appendSeparator(PVJsonStreamWriter& writer) const override;
};

class PVJsonStreamWriterStateObjectValue final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateObjectValue& sharedInstance();
    void appendSeparator(PVJsonStreamWriter& writer) const override;
    void transitionState(PVJsonStreamWriter& writer) const override;
    void appendWhitespace(PVJsonStreamWriter& writer) const override;
};

class PVJsonStreamWriterStateArrayStart final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateArrayStart& sharedInstance();
    void transitionState(PVJsonStreamWriter& writer) const override;
};

class PVJsonStreamWriterStateArrayValue final : public PVJsonStreamWriterState {
public:
    static const PVJsonStreamWriterStateArrayValue& sharedInstance();
    void appendSeparator(PVJsonStreamWriter& writer) const override;
};

}  // namespace pv
