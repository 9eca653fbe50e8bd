#pragma once
// A success-or-message result for engine operations that can fail at start-up
// or on bad input (settings files, world files, package lists).

#include <string>
#include <utility>

namespace engine {

class [[nodiscard]] Status {
public:
    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    const std::string& message() const { return message_; }

private:
    Status() = default;
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    std::string message_;
};

}  // namespace engine
