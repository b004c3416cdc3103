#pragma once

#include <QString>

namespace lanchat::transfer {

// Where accepted files go unless the user picks another folder: "lanchat" in the user's
// download folder ($XDG_DOWNLOAD_DIR, else ~/Downloads).
QString DefaultDownloadFolder();

}  // namespace lanchat::transfer
