#pragma once

/// Owns one open file descriptor and closes it when it goes: a received descriptor, a memory
/// file, a file opened for a decoder process. Move-only; -1 holds none.
///
/// Threading: a value; one thread at a time.
class KTFileDescriptor
{
public:
    KTFileDescriptor() = default;
    /// Takes `fd` (-1 for none).
    explicit KTFileDescriptor(int fd) : m_fd(fd) {}
    ~KTFileDescriptor() { reset(); }
    KTFileDescriptor(KTFileDescriptor &&other) noexcept : m_fd(other.release()) {}
    KTFileDescriptor &operator=(KTFileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    KTFileDescriptor(const KTFileDescriptor &) = delete;
    KTFileDescriptor &operator=(const KTFileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    /// Gives up the descriptor without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    /// Closes the descriptor held, and holds `fd` instead.
    void reset(int fd = -1);
    /// A new close-on-exec descriptor of the same open file; an invalid one when it fails.
    KTFileDescriptor duplicate() const;

private:
    int m_fd = -1;
};
