#pragma once
// The read, write and function board reset operations, each run by a worker
// on a thread of its own. A worker owns its unit link and does all unit I/O;
// everything it does to the screen is a step handed to the screen's thread.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

#include "block/property_block.h"
#include "operations/operation_screen.h"
#include "operations/operation_texts.h"

// The time-outs each operation gives its unit link.
struct LinkTimeouts {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
};

inline constexpr LinkTimeouts kReadTimeouts{std::chrono::milliseconds{300}, std::chrono::milliseconds{50}};
inline constexpr LinkTimeouts kWriteTimeouts{std::chrono::milliseconds{200}, std::chrono::milliseconds{300}};
inline constexpr LinkTimeouts kResetTimeouts{std::chrono::milliseconds{50}, std::chrono::milliseconds{500}};

// Puts timeouts into link as the installed clock has them, so that tests
// need not wait them out.
void SetLinkTimeouts(UnitLink& link, LinkTimeouts timeouts);

// Keeps the exit from cutting a write between its pieces, which would leave
// the unit half new, half old. Shared by the exit and the write's worker.
class PieceWriteGuard {
public:
    // The worker, before its first piece: false when the exit has been asked
    // for already (nothing is then sent).
    bool BeginPieces();
    void EndPieces();
    // The exit: true when it may stop the operation and close now; false
    // while pieces are going out (the exit then waits for the write's end).
    bool AskExit();

private:
    std::mutex m_mutex;
    bool m_sendingPieces = false;
    bool m_exitAsked = false;
};

struct WorkerContext {
    ScreenHandOff& screen;
    // The stop flag, set by the exit; every exchange but a write's pieces
    // reads it.
    const std::atomic<int>& stop;
    PieceWriteGuard& pieces;
    // When given, the write puts here the block it is about to send (the
    // checked items laid over the unit's block, before the date stamp), which
    // the unit's answers then replace on the screen.
    PropertyBlock* blockToWrite = nullptr;
};

void ReadWorker(const WorkerContext& context);
void WriteWorker(const WorkerContext& context);
void ResetWorker(const WorkerContext& context);

// One operation as the screen starts it.
struct UnitOperation {
    void (*worker)(const WorkerContext&);
    // Shown when the worker's thread cannot be created.
    std::string_view threadFailedText;
    bool threadFailureBox;
};

inline constexpr UnitOperation kReadOperation{ReadWorker, kReadThreadFailedText, true};
inline constexpr UnitOperation kWriteOperation{WriteWorker, kWriteThreadFailedText, true};
inline constexpr UnitOperation kResetOperation{ResetWorker, kResetThreadFailedText, false};

// The step that shows a block read from a unit (or a file's block, as such a
// read would): its unit type's layout, enabling, lists and values, and the
// type's name in the unit-type field. False when an item could not be shown
// (the status line says so).
bool ShowReadBlock(OperationScreen& s, const PropertyBlock& block);

// Bytes 0, 1, 2, 5 and 16 are 0x01, 0x01, 0x19, 0x68 and 0xFF: the unit
// holds no valid settings.
bool IsAbnormalBlock(const PropertyBlock& block);
