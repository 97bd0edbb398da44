#pragma once

// The shape of a page command. Each area of the application exports a table of commands
// (commands/<area>.cpp); the dispatcher looks a call up by its exact name, decodes the
// arguments the command declares, and hands the body a responder that answers the page
// exactly once.

#include "core/result.h"
#include "window/app_handle.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane::commands {

// At-once commands run on the UI thread inside the dispatcher's call; task commands are
// spawned on the task runtime and answer when they end.
enum class Runs { AtOnce, Task };

enum class ArgType { String, Bytes };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// A byte argument that the page bridge carried beside the JSON text, encoded once in the
// page as base64 (RFC 4648, with padding) rather than as one decimal number per byte, and
// decoded as it arrived. Nothing when the page's text was not base64: the argument is then
// of the wrong type.
struct BinaryArgument {
    std::string key;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// The decoded arguments of one call: every key the command declares, with its type checked.
class Args {
public:
    const std::string& string(std::string_view key) const;
    const std::vector<std::uint8_t>& bytes(std::string_view key) const;
    std::vector<std::uint8_t> take_bytes(std::string_view key);

    void set_string(std::string key, std::string value);
    void set_bytes(std::string key, std::vector<std::uint8_t> value);

private:
    std::map<std::string, std::string, std::less<>> m_strings;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> m_bytes;
};

// Answers keep their keys in the order they were written (nlohmann::ordered_json), since
// several answers have a fixed key order; plain nlohmann::json values convert implicitly.
using Answer = Result<nlohmann::ordered_json>;

// Carries the one answer of a call back to the page. Move-only; a responder destroyed
// without answering rejects the call, so no page promise is left pending.
class Responder {
public:
    using Deliver = std::function<void(Answer)>;

    explicit Responder(Deliver deliver);
    Responder(Responder&& other) noexcept
        : m_deliver(std::exchange(other.m_deliver, nullptr))
    {
    }
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void answer(Answer answer);
    void resolve(nlohmann::ordered_json value) { answer(Answer(std::move(value))); }
    void reject(std::string message) { answer(Answer(Error(std::move(message)))); }

private:
    Deliver m_deliver;
};

using Body = std::function<void(const AppHandle& app, Args& args, Responder responder)>;

struct Command {
    std::string_view name;
    Runs runs;
    std::vector<ArgSpec> args;
    Body body;
};

using CommandTable = std::vector<Command>;

} // namespace lumivane::commands
