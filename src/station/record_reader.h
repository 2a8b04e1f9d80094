#pragma once
// The record opened for reading where the station window's queries run, on
// their own thread: opened on first use, and afresh after a failure (a
// shared database that went away and came back).

#include <memory>
#include <string>

#include "record/record_store.h"
#include "station/task_thread.h"

class RecordReader {
public:
    RecordReader(std::string db, const StopSignal& stop) : m_db(std::move(db)), m_stop(stop) {}

    // Null with why when it cannot be opened (or is not there yet).
    RecordStore* Store(std::string& error);
    // The last use failed: the next one opens the record afresh.
    void Drop() { m_store.reset(); }
    const std::string& Db() const { return m_db; }

private:
    std::string m_db;
    const StopSignal& m_stop;
    std::unique_ptr<RecordStore> m_store;
};
