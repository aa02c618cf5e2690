// The optional loggers of the retrying client: a plain Printf logger, or a leveled one taking a
// message and key-value pairs. The log hooks always see a plain logger (hookLogger adapts).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace worker::retry {

class Logger {
public:
    virtual ~Logger() = default;
    // Receives one formatted line.
    virtual void Printf(const std::string& line) = 0;
};

class LeveledLogger {
public:
    virtual ~LeveledLogger() = default;
    // keysAndValues alternate key and value texts.
    virtual void Error(const std::string& msg, const std::vector<std::string>& keysAndValues) = 0;
    virtual void Info(const std::string& msg, const std::vector<std::string>& keysAndValues) = 0;
    virtual void Debug(const std::string& msg, const std::vector<std::string>& keysAndValues) = 0;
    virtual void Warn(const std::string& msg, const std::vector<std::string>& keysAndValues) = 0;
};

// Offers a leveled logger to the log hooks as a plain one: Printf goes to Info without pairs.
class hookLogger : public Logger {
public:
    explicit hookLogger(std::shared_ptr<LeveledLogger> leveled) : leveled_(std::move(leveled)) {}
    void Printf(const std::string& line) override { leveled_->Info(line, {}); }

private:
    std::shared_ptr<LeveledLogger> leveled_;
};

// A logger writing each line to standard error after the local date and time.
class StderrLogger : public Logger {
public:
    void Printf(const std::string& line) override;
};

} // namespace worker::retry
