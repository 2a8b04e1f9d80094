#include "station/station_record.h"

#include <ostream>

#include "station/station_texts.h"

RecordOpener StationRecordOpener(const std::string& db, std::ostream& err, const StopSignal& stop)
{
    return [db, &err, &stop](RecordAccess access) -> std::unique_ptr<RecordStore> {
        const std::string where = db.empty() ? DefaultRecordPath() : db;
        if (where.empty()) {
            err << kNoRecordPlaceText << "\n";
            return nullptr;
        }
        std::string error;
        RecordOpening opening;
        std::unique_ptr<RecordStore> store =
            OpenRecordStore(where, error, access, &opening, DatabaseStop{&stop.Flag(), stop.Fd()});
        if (!store) err << (opening.missing ? kStationNoRecordText : kStationRecordUnopenedText) << " " << error << "\n";
        return store;
    };
}
