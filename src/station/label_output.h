#pragma once
// Where the station's labels go: nowhere, a printer (a CUPS queue), or a
// PDF file per label in a folder, on labels of the size the operator set.

#include <QSizeF>
#include <string>

#include "station/unit_label.h"

struct LabelOutput {
    enum class Kind { None, Printer, PdfFolder };
    Kind kind = Kind::None;
    std::string printer;  // Printer: the queue's name
    std::string folder;   // PdfFolder
    QSizeF sizeMm{kDefaultLabelWidthMm, kDefaultLabelHeightMm};
};

// The PDF file of a label in folder: tag (the attempt, or the port when the
// attempt was not stored) and the serial number, each kept to characters
// that can name no other folder or hidden file.
std::string LabelFileName(const std::string& folder, const std::string& serial, const std::string& tag);

// Prints content where output says; the PDF written in file, if any. False
// with why (true, and nothing done, for Kind::None).
bool PrintLabel(const LabelOutput& output, const LabelContent& content, const std::string& tag, std::string& why,
                std::string* file = nullptr);
