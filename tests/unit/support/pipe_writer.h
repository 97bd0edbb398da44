#pragma once

// A named pipe that gives out the bytes once: made at the path, written from a thread of its
// own as a reader takes them, and closed after the last byte, which the reader sees as the
// end of the file. The destructor waits for the writer and removes the pipe.

#include <filesystem>
#include <string>
#include <thread>

namespace lumivane::test_support {

class PipeWriter {
public:
    PipeWriter(std::filesystem::path path, std::string bytes);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Waits until the writer has closed its end: call it once the reader has read to the end.
    void join();

private:
    std::filesystem::path m_path;
    std::string m_bytes;
    std::thread m_writer;
};

} // namespace lumivane::test_support
