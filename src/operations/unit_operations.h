#pragma once
// The read, write and function board reset operations, each run by a worker
// on a thread of its own. A worker runs its unit's job, which owns the link
// and does all unit I/O; everything it does to the screen is a step handed
// to the screen's thread.

#include <atomic>
#include <string_view>

#include "block/property_block.h"
#include "operations/operation_screen.h"
#include "operations/operation_texts.h"
#include "operations/unit_job.h"

struct WorkerContext {
    ScreenHandOff& screen;
    // The stop flag, set by the exit; every exchange but a write's pieces
    // reads it.
    const std::atomic<int>& stop;
    PieceWriteGuard& pieces;
    // When given, the read and the write put here how their job went: a
    // read whose block the screen could not show failed at Show.
    UnitJobResult* result = nullptr;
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

// The step that lays the checked items of s over block, as the write
// button takes them. False when an entry was refused (its own message has
// been shown); block is then as it was.
bool LayCheckedItems(OperationScreen& s, PropertyBlock& block);

// Bytes 0, 1, 2, 5 and 16 are 0x01, 0x01, 0x19, 0x68 and 0xFF: the unit
// holds no valid settings.
bool IsAbnormalBlock(const PropertyBlock& block);
