#include "station/label_output.h"

#include <QString>

#include "files/file_replace.h"

namespace {

// Long enough for any serial number a unit gives in its 40 characters.
constexpr std::size_t kMaxNamePart = 48;

// A serial number is the unit's text: no '/' or ".." of it may pick the
// folder, and no leading '.' may hide the file.
std::string NamePart(const std::string& text)
{
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && !part.empty());
        part += plain ? c : '_';
        if (part.size() == kMaxNamePart) break;
    }
    return part.empty() ? "_" : part;
}

}  // namespace

std::string LabelFileName(const std::string& folder, const std::string& serial, const std::string& tag)
{
    return folder + "/label-" + NamePart(tag) + "-" + NamePart(serial) + ".pdf";
}

bool PrintLabel(const LabelOutput& output, const LabelContent& content, const std::string& tag, std::string& why,
                std::string* file)
{
    switch (output.kind) {
    case LabelOutput::Kind::None:
        return true;
    case LabelOutput::Kind::Printer:
        return PrintLabelOn(QString::fromStdString(output.printer), content, output.sizeMm, why);
    case LabelOutput::Kind::PdfFolder:
        break;
    }
    const std::optional<std::string> pdf = LabelPdf(content, output.sizeMm, why);
    if (!pdf) return false;
    const std::string path = LabelFileName(output.folder, content.serial, tag);
    // Written whole or not at all, through no link another user planted.
    if (!ReplaceFileContents(path, *pdf, &why)) return false;
    if (file) *file = path;
    return true;
}
