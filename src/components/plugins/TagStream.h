#pragma once

#include "MediaStream.h"

#include <taglib/tiostream.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace vel {

// A file as TagLib wants it. TagLib's own stream ignores failures, so that a full disk would pass for success. This
// one keeps the first for ThrowIfFailed and does nothing after it; throwing through TagLib would leak. Writing more
// than `work` bytes, those that a change moves included, fails too: a damaged file can make TagLib write without end.
class TagStream final : public TagLib::IOStream {
public:
    explicit TagStream(MediaStream& file, std::uint64_t work = std::numeric_limits<std::uint64_t>::max())
        : m_file(file), m_workLeft(work) {}

    void ThrowIfFailed() const {
        if (m_failure) std::rethrow_exception(m_failure);
    }

    TagLib::FileName name() const override { return ""; }
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    long length() override { return long(m_file.Size()); }
    long tell() const override { return m_position; }

    // Before the first byte there is nothing to read or write. TagLib looks for an old tag 128 bytes before the end,
    // and would take bytes elsewhere in a shorter file for it.
    void seek(long offset, Position origin) override {
        m_position = offset + (origin == Beginning ? 0 : origin == Current ? m_position : length());
    }

    TagLib::ByteVector readBlock(unsigned long count) override {
        if (m_position < 0) return {};
        std::string bytes;
        RunKeepingFirstFailure([&] { bytes = m_file.ReadAt(m_position, count); });
        m_position += std::ssize(bytes);
        return {bytes.data(), unsigned(bytes.size())};
    }

    void insert(const TagLib::ByteVector& bytes, unsigned long offset, unsigned long replaced) override {
        RunKeepingFirstFailure([&] {
            Spend(bytes.size() +
                  (replaced == bytes.size() ? 0 : m_file.Size() - std::min<std::uint64_t>(offset, m_file.Size())));
            m_file.Splice(offset, replaced, {bytes.data(), bytes.size()});
        });
        m_position = long(offset + bytes.size());
    }

    void writeBlock(const TagLib::ByteVector& bytes) override {
        if (m_position < 0)
            return RunKeepingFirstFailure([] { throw std::runtime_error("TagLib would write before the file."); });
        insert(bytes, m_position, bytes.size());
    }
    void removeBlock(unsigned long offset, unsigned long count) override { insert({}, offset, count); }
    void truncate(long size) override { removeBlock(size, m_file.Size()); }

private:
    void Spend(std::uint64_t work) {
        if (work > m_workLeft) throw std::runtime_error("Writing the tags would take longer than rewriting the file.");
        m_workLeft -= work;
    }

    // Runs the step unless an earlier one has failed, and keeps its failure for ThrowIfFailed.
    template <class Step>
    void RunKeepingFirstFailure(Step&& step) try {
        if (!m_failure) step();
    } catch (...) {
        m_failure = std::current_exception();
    }

    MediaStream& m_file;
    std::uint64_t m_workLeft;
    long m_position = 0;
    std::exception_ptr m_failure;
};

}  // namespace vel
