#include "commands/command.h"

#include <stdexcept>

namespace lumivane::commands {

namespace {
const std::string EMPTY_STRING;
const std::vector<std::uint8_t> EMPTY_BYTES;
} // namespace

const std::string& Args::string(std::string_view key) const
{
    auto found = m_strings.find(key);
    return found == m_strings.end() ? EMPTY_STRING : found->second;
}

const std::vector<std::uint8_t>& Args::bytes(std::string_view key) const
{
    auto found = m_bytes.find(key);
    return found == m_bytes.end() ? EMPTY_BYTES : found->second;
}

std::vector<std::uint8_t> Args::take_bytes(std::string_view key)
{
    auto found = m_bytes.find(key);
    if (found == m_bytes.end())
        return {};
    return std::move(found->second);
}

void Args::set_string(std::string key, std::string value)
{
    m_strings.insert_or_assign(std::move(key), std::move(value));
}

void Args::set_bytes(std::string key, std::vector<std::uint8_t> value)
{
    m_bytes.insert_or_assign(std::move(key), std::move(value));
}

Responder::Responder(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

Responder& Responder::operator=(Responder&& other) noexcept
{
    if (this != &other) {
        if (m_deliver)
            std::exchange(m_deliver, nullptr)(Answer(Error("The command ended without an answer.")));
        m_deliver = std::exchange(other.m_deliver, nullptr);
    }
    return *this;
}

Responder::~Responder()
{
    if (m_deliver)
        std::exchange(m_deliver, nullptr)(Answer(Error("The command ended without an answer.")));
}

void Responder::answer(Answer answer)
{
    if (auto deliver = std::exchange(m_deliver, nullptr))
        deliver(std::move(answer));
}

} // namespace lumivane::commands
