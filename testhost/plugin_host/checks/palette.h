// The controls' toolbar pictures: each picture ID a control registers
// (toolbarPicture, toolbarDownPicture) is a pair of files in IDE
// Resources/Controls Palette, ID-library-small.tiff and
// ID-library-large.tiff, or the older .bmp pair, there or in one of its
// platform subfolders. A picture missing is the warning palette-picture.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace testhost {

// One line per picture missing, for the controls of the reports given (nil
// for a module not read), each ID said once; `palette` is the folder as
// named in the package, `files` its files by their names inside it.
std::vector<std::string> MissingPictures(const std::string& palette,
                                         const std::set<std::string>& files,
                                         const std::vector<const Json*>& reports);

}  // namespace testhost
