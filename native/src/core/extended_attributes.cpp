#include "core/extended_attributes.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/xattr.h>

namespace lumivane::fs {

namespace {

// The NUL-separated name list of flistxattr as names; a file system without attributes has
// none. The list may grow between the size query and the read: then it is asked again.
std::vector<std::string> attribute_names(int fd)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::string list(static_cast<size_t>(size), '\0');
        ssize_t read = ::flistxattr(fd, list.data(), list.size());
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0)
            return {};
        list.resize(static_cast<size_t>(read));
        std::vector<std::string> names;
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find('\0', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                names.emplace_back(list, start, end - start);
            start = end + 1;
        }
        return names;
    }
    return {};
}

// The attribute's value, or the error that reading it gave.
Result<std::string> attribute_value(int fd, const std::string& name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return Error::from_errno(errno);
        std::string value(static_cast<size_t>(size), '\0');
        ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0)
            return Error::from_errno(errno);
        value.resize(static_cast<size_t>(read));
        return value;
    }
    return Error::from_errno(ERANGE);
}

} // namespace

std::vector<AttributeNotCarried> copy_extended_attributes(int from, int to)
{
    std::vector<AttributeNotCarried> not_carried;
    auto wanted = attribute_names(from);
    for (const auto& name : wanted) {
        auto value = attribute_value(from, name);
        if (value.is_error()) {
            not_carried.push_back({ name, value.release_error() });
            continue;
        }
        // A label the system already gave the new file is not set again: setting it may
        // need a right the user lacks even where the value is the same.
        auto present = attribute_value(to, name);
        if (!present.is_error() && present.value() == value.value())
            continue;
        if (::fsetxattr(to, name.c_str(), value.value().data(), value.value().size(), 0) != 0)
            not_carried.push_back({ name, Error::from_errno(errno) });
    }
    for (const auto& name : attribute_names(to)) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end())
            (void)::fremovexattr(to, name.c_str());
    }
    return not_carried;
}

} // namespace lumivane::fs
