/*
 * Accounts for units that are plugged in but closed to this user: it works out how many units the
 * refused interfaces stand for beyond the listed ones, and words the message naming the node with
 * its mode and ownership.
 */
#include "link/access_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

std::string NodePermissionsText(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "";
    }
    std::string mode = S_ISCHR(st.st_mode) ? "c" : S_ISSOCK(st.st_mode) ? "s" : "-";
    const char letters[] = "rwx";
    for (int bit = 8; bit >= 0; --bit) {
        // Bit 8 is the owner's read permission, so the index runs through rwx three times: mode
        // 0660 becomes rw-rw----.
        mode += (st.st_mode & (1u << bit)) != 0 ? letters[(8 - bit) % 3] : '-';
    }
    const passwd* owner = ::getpwuid(st.st_uid);
    const group* grp = ::getgrgid(st.st_gid);
    return mode + " " + (owner ? owner->pw_name : std::to_string(st.st_uid)) + ":" +
           (grp ? grp->gr_name : std::to_string(st.st_gid));
}

int CountInaccessibleUnits(const std::vector<HidInterfaceInfo>& inaccessible, const UnitList& listed,
                           int listedCount)
{
    // ListUnits may return more units than there are slots, so the count is clamped before it
    // bounds the search.
    const auto listedEnd = listed.slots.begin() + std::clamp<std::ptrdiff_t>(listedCount, 0, kUnitSlotCount);
    std::set<std::u16string> serials;
    int units = 0;
    for (const HidInterfaceInfo& info : inaccessible) {
        if (!info.serial || info.serial->empty()) {
            ++units;
        } else if (std::find(listed.slots.begin(), listedEnd, *info.serial) == listedEnd) {
            serials.insert(*info.serial);
        }
    }
    return units + static_cast<int>(serials.size());
}

std::string InaccessibleNodeText(const std::string& path)
{
    const std::string permissions = NodePermissionsText(path);
    return path + ": アクセス権がありません" + (permissions.empty() ? "" : "（" + permissions + "）") +
           "。ユニット用の udev ルールを入れてからユニットを差し直すか、plugdev グループに入ってください。";
}
