// An output that appears only when it is complete: the data goes to a temporary file beside
// the target, which commit() renames over the target. Until then the temporary file is
// removed by the destructor, and by SIGINT, SIGTERM and SIGHUP, so no failure leaves a
// truncated output or a stray temporary file.
#pragma once

#include <filesystem>
#include <span>
#include <cstdint>

namespace tovrane_render {

class PendingFile {
public:
    // Creates the temporary file. Throws RenderError when the folder does not take it.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

    // The open descriptor. Whoever takes it over (release) closes it.
    int fd() const { return fd_; }
    int release();

    // Writes all bytes; throws RenderError on a short write.
    void write(std::span<const std::uint8_t> bytes);

    // Closes the descriptor if still held and renames the file over the target.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Installs the signal handlers that remove pending temporary files. Idempotent.
void installCleanupHandlers();

} // namespace tovrane_render
