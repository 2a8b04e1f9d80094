#include "station/record_reader.h"

RecordStore* RecordReader::Store(std::string& error)
{
    if (!m_store) {
        const std::string db = m_db.empty() ? DefaultRecordPath() : m_db;
        m_store = OpenRecordStore(db, error, RecordAccess::Read, nullptr, DatabaseStop{&m_stop.Flag(), m_stop.Fd()});
    }
    return m_store.get();
}
