#pragma once
// The record as the workers of one station use it at once: several units
// claim their rows and store their attempts while others are written.

#include <memory>

#include "record/record_store.h"

// Every call on the one connection of store, in turn: while one worker's
// call runs, the others wait for it.
std::unique_ptr<RecordStore> ShareOneConnection(std::unique_ptr<RecordStore> store);

// Each call on a connection of its own while others run: an idle one, or
// one opened for it (store.OpenAnother), kept for later calls. All of them
// claim rows as store does. bench_provision measures it against the one
// connection in turn: slower for a hub on both engines (SQLite's writers
// wait on each other's file lock, PostgreSQL opens a connection per worker).
std::unique_ptr<RecordStore> ConnectionPerWorker(std::unique_ptr<RecordStore> store);
