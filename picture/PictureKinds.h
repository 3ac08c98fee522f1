#pragma once
// The kinds of picture the program can show, found by the tag a picture block carries or by
// a file name's extension. A tag no kind claims means the picture is left empty.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arif {

inline constexpr std::string_view kJpegPictureTag = "TJPEGImage";

struct PictureKind {
    std::string tag;
    std::string description;
    std::vector<std::string> extensions;  // lower case, without the dot
};

class PictureKinds {
public:
    // Throws std::invalid_argument when the tag or one of the extensions is already taken.
    void add(PictureKind kind);

    // Null when no kind has the tag; tags are compared exactly.
    const PictureKind *findByTag(std::string_view tag) const;
    // Null when no kind has the extension; "JPG", ".jpg" and "jpg" are the same extension.
    const PictureKind *findByExtension(std::string_view extension) const;

    std::span<const PictureKind> all() const { return m_kinds; }

private:
    std::vector<PictureKind> m_kinds;
};

// The kinds this program knows: JPEG, under "jpeg" and "jpg".
const PictureKinds &standardPictureKinds();

}  // namespace arif
