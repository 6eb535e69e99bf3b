#pragma once
// Validators of the address and protocol edit fields: the grammar of each specifier kind, the
// texts the dialogs show with it, and the empty specifier the accepted text is read into.

#include "protocols/media_spec.h"

#include <memory>
#include <string>

/// Base of the seven validators. While suspended every text passes, so that the framework's
/// checks on focus changes never interfere; the dialogs lift the suspension for their own check.
class psValidator {
  public:
    virtual ~psValidator() = default;

    /// Reports the text last checked through the notifier: caption "Error", the text between
    /// double quotes, a blank, the message, then the examples.
    virtual void Error();
    /// Stores the text; true when suspended, else whether the text fits the kind's grammar.
    virtual bool IsValid(const std::string& text);

    virtual const char* label() const = 0;
    /// Put into the field when its content does not fit the kind.
    virtual const char* emptyTemplate() const = 0;
    virtual const char* message() const = 0;
    /// Lines of examples separated by CR LF.
    virtual const char* examples() const = 0;
    /// A new empty specifier of the kind, with the parts the kind always specifies.
    virtual std::unique_ptr<MediaSpec> newSpec() const = 0;

    bool isSuspended() const { return m_suspended; }
    void suspend(bool suspended) { m_suspended = suspended; }
    const std::string& text() const { return m_text; }
    /// What the error dialog shows above the examples: "\"text\" message".
    std::string errorText() const;

  protected:
    /// The kind's grammar over the whole text.
    virtual bool fits(const std::string& text) const = 0;

  private:
    std::string m_text;
    bool m_suspended = false;
};

class EtherProtoVal : public psValidator {
  public:
    const char* label() const override { return "&Protocol:"; }
    const char* emptyTemplate() const override { return "0x0000"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class LsapProtoVal : public psValidator {
  public:
    const char* label() const override { return "&Protocol:"; }
    const char* emptyTemplate() const override { return "0x00"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class SnapProtoVal : public psValidator {
  public:
    const char* label() const override { return "&Protocol:"; }
    const char* emptyTemplate() const override { return "00-00-00-00-00"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class EtherVal : public psValidator {
  public:
    const char* label() const override { return "&Address:"; }
    const char* emptyTemplate() const override { return "00:00:00:00:00:00"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class ATVal : public psValidator {
  public:
    const char* label() const override { return "&Address:"; }
    const char* emptyTemplate() const override { return "0000.00"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class IPVal : public psValidator {
  public:
    const char* label() const override { return "&Address:"; }
    const char* emptyTemplate() const override { return "0.0.0.0"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

class DECVal : public psValidator {
  public:
    const char* label() const override { return "&Address:"; }
    const char* emptyTemplate() const override { return "0.0"; }
    const char* message() const override;
    const char* examples() const override;
    std::unique_ptr<MediaSpec> newSpec() const override;

  protected:
    bool fits(const std::string& text) const override;
};

/// The validator of a specifier kind; kind 3, 7 and any kind not listed give an EtherVal.
std::unique_ptr<psValidator> validatorForKind(int kind);
