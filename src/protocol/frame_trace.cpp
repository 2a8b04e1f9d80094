#include "protocol/frame_trace.h"

#include "common/safe_open.h"
#include "common/time_text.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

// A cheap check made before a line is formatted. Queue checks the state again under the mutex,
// since a stop can come between the two.
std::atomic<bool> g_frameTraceOn{false};

namespace {

thread_local std::string t_unitName;

// About ten thousand frames; beyond that the file is not keeping up.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;

const char* KindWord(FrameTraceKind kind)
{
    switch (kind) {
    case FrameTraceKind::Sent:
        return "send";
    case FrameTraceKind::Received:
        return "recv";
    case FrameTraceKind::Dropped:
        return "drop";
    case FrameTraceKind::Failed:
        return "fail";
    }
    return "?";
}

std::size_t CountLines(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The trace file and the thread that writes to it. Never destroyed: a worker
// thread still running while the process exits may still report a frame.
class TraceFile {
public:
    bool Start(const std::string& path, std::string& error)
    {
        std::lock_guard control(control_);
        StopWriting();
        // A regular file only, reached through no link another user
        // planted; non-blocking, so a slow disk never holds an exchange.
        const int fd = OpenForAppending(path, error);
        if (fd < 0) return false;
        std::lock_guard lock(mutex_);
        fd_ = fd;
        path_ = path;
        stopping_ = false;
        lost_ = 0;
        pending_ = "# " + LocalTimeTextMicroseconds(std::chrono::system_clock::now()) + " trace started, pid " +
                   std::to_string(::getpid()) + "\n";
        writer_ = std::thread([this] { WriteUntilStopped(); });
        g_frameTraceOn.store(true);
        return true;
    }

    void Stop()
    {
        std::lock_guard control(control_);
        StopWriting();
    }

    void Queue(std::string line)
    {
        std::lock_guard lock(mutex_);
        // Once stopping_ is set the closing line is already queued, and a line taken now would
        // follow it. Lines turned away here are not counted as lost.
        if (fd_ < 0 || stopping_) {
            return;
        }
        // The extra 1 is the line end. A line that does not fit is dropped whole.
        if (pending_.size() + line.size() + 1 > kMaxQueuedBytes) {
            ++lost_;
            return;
        }
        pending_ += line;
        pending_ += '\n';
        wake_.notify_one();
    }

    std::string Path()
    {
        std::lock_guard lock(mutex_);
        return fd_ >= 0 && !stopping_ ? path_ : std::string();
    }

    std::uint64_t Lost()
    {
        std::lock_guard lock(mutex_);
        return lost_;
    }

private:
    // Needs control_ held and mutex_ free; does nothing when no trace is running.
    void StopWriting()
    {
        std::thread writer;
        {
            std::lock_guard lock(mutex_);
            if (fd_ < 0) {
                return;
            }
            g_frameTraceOn.store(false);
            // Added whatever the queue's size. The number covers losses up to now; those of the
            // last batches show only in Lost.
            pending_ += "# " + LocalTimeTextMicroseconds(std::chrono::system_clock::now()) + " trace ended, " +
                        std::to_string(lost_) + " lines lost\n";
            stopping_ = true;
            // Moved out so that the join runs without mutex_, which the writer must take to
            // finish; joining with it held would deadlock.
            writer = std::move(writer_);
        }
        wake_.notify_one();
        writer.join();
        // Closed only after the join, since the writer uses its copy of the descriptor without the
        // lock.
        std::lock_guard lock(mutex_);
        ::close(fd_);
        fd_ = -1;
    }

    void WriteUntilStopped()
    {
        // A FIFO whose reader left answers EPIPE; the signal must not end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // An empty buffer here means that the stop woke the wait. Lines queued during a write
            // are picked up by the next round, so the thread ends only with nothing left.
            if (pending_.empty()) {
                return;
            }
            std::string batch;
            batch.swap(pending_);
            const int fd = fd_;
            lock.unlock();
            const std::size_t unwritten = WriteOut(fd, batch);
            lock.lock();
            // Each line end in the unwritten tail is one lost line, a line cut midway included. If
            // 150 bytes of three 100-byte lines were written, the tail holds two line ends and
            // lost_ grows by 2.
            lost_ += CountLines(std::string_view(batch).substr(batch.size() - unwritten));
        }
    }

    // Writes what it can without waiting; returns how many bytes it could not.
    static std::size_t WriteOut(int fd, std::string_view text)
    {
        // A short write goes on with the remainder and an interrupted one is repeated. Any other
        // error, such as EAGAIN from a full pipe, gives up the rest of the batch.
        while (!text.empty()) {
            const ssize_t wrote = ::write(fd, text.data(), text.size());
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                break;
            }
            text.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return text.size();
    }

    std::mutex control_;  // one start or stop at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    int fd_ = -1;
    std::string path_;
    bool stopping_ = false;
    std::string pending_;
    std::uint64_t lost_ = 0;
    std::thread writer_;
};

TraceFile& TheTraceFile()
{
    static TraceFile* file = new TraceFile;
    return *file;
}

}  // namespace

std::string FormatFrameTraceLine(std::chrono::system_clock::time_point time, FrameTraceKind kind,
                                 std::uint8_t sequence, std::uint8_t command, std::string_view reason,
                                 std::span<const std::uint8_t> bytes, std::string_view unit)
{
    char head[32];
    std::snprintf(head, sizeof head, " %s seq=%02X cmd=%02X ", KindWord(kind), sequence, command);
    std::string line = LocalTimeTextMicroseconds(time) + head;
    if (!unit.empty()) line.append("unit=").append(unit).append(" ");
    if (!reason.empty()) {
        line.append(reason).append(" ");
    }
    line += "|";
    char pair[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, " %02X", byte);
        line += pair;
    }
    return line;
}

bool StartFrameTrace(const std::string& path, std::string& error)
{
    return TheTraceFile().Start(path, error);
}

void StopFrameTrace()
{
    TheTraceFile().Stop();
}

std::string FrameTracePath()
{
    return TheTraceFile().Path();
}

std::uint64_t LostFrameTraceLines()
{
    return TheTraceFile().Lost();
}

void QueueFrameTrace(FrameTraceKind kind, std::uint8_t sequence, std::uint8_t command, std::string_view reason,
                     std::span<const std::uint8_t> bytes)
{
    TheTraceFile().Queue(
        FormatFrameTraceLine(std::chrono::system_clock::now(), kind, sequence, command, reason, bytes, t_unitName));
}

TracedUnitName::TracedUnitName(std::string name) : m_previous(std::exchange(t_unitName, std::move(name))) {}

TracedUnitName::~TracedUnitName() { t_unitName = std::move(m_previous); }

void QueueUntracedDrops(std::uint64_t count)
{
    TheTraceFile().Queue("# " + LocalTimeTextMicroseconds(std::chrono::system_clock::now()) + " " +
                         (t_unitName.empty() ? "" : "unit=" + t_unitName + " ") + std::to_string(count) +
                         " more answers to other requests dropped, not traced");
}

ScopedFrameTrace::~ScopedFrameTrace()
{
    // After a failed Start this is false and the destructor leaves the trace alone.
    if (started_) {
        StopFrameTrace();
    }
}

bool ScopedFrameTrace::Start(const std::string& path, std::string& error)
{
    started_ = StartFrameTrace(path, error);
    return started_;
}
