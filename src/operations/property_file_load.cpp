#include "operations/property_file_load.h"

#include <vector>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "files/property_file_reader.h"
#include "files/property_file_texts.h"
#include "files/property_image.h"
#include "form/item_enabling.h"
#include "form/unit_types.h"

const char* LoadPropertyFileOntoScreen(const std::string& path, ControlOps& ops, PropertyBlock& block,
                                       bool unitBlockRead, std::string* detail)
{
    std::vector<MemorySegment> segments;
    if (!ReadPropertyFile(path, segments, detail)) return kPropertyFileReadFailedText;
    if (!IsPropertyBlockImage(segments)) return kPropertyFileFormatText;
    // The layout stays as it is, so only a file of the unit type on the
    // screen may come in.
    if (const std::uint8_t fileType = ImageUnitType(segments.front()); fileType != block[kUnitTypeOffset]) {
        if (detail) *detail = "the file is of unit type " + UnitTypeText(fileType) + ", the unit of " +
                              UnitTypeText(block[kUnitTypeOffset]);
        return kPropertyFileModelText;
    }
    CopyImageIntoBlock(segments.front(), block);
    RebuildChannelList(ops, block);
    DataExchange exchange(ops, false, unitBlockRead);
    SyncBlockAndScreen(exchange, block, true);
    return nullptr;
}
