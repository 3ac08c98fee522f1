/*
 * Keeps the list of picture kinds and looks them up by tag or extension. Extensions pass through
 * one normalising step both when a kind is added and when one is sought, so the two sides compare
 * with plain equality. The lookups also serve add() as its check for names already taken.
 */
#include "picture/PictureKinds.h"

#include <algorithm>
#include <stdexcept>

namespace arif {

namespace {

std::string normalisedExtension(std::string_view extension)
{
    // Just one dot goes: ".JPG" ends as "jpg", while "..JPG" ends as ".jpg".
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string result(extension);
    // File names come from anywhere; only ASCII letters are folded so the rule is locale-free.
    for (char &c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

}  // namespace

// The kind is taken by value so that its extensions can be rewritten in place. It joins the list
// last, so a throw leaves the registered kinds unchanged.
void PictureKinds::add(PictureKind kind)
{
    if (kind.tag.empty())
        throw std::invalid_argument("a picture kind needs a tag");
    if (findByTag(kind.tag))
        throw std::invalid_argument("picture kind tag already registered: " + kind.tag);
    for (std::string &extension : kind.extensions) {
        extension = normalisedExtension(extension);
        if (extension.empty() || findByExtension(extension))
            throw std::invalid_argument("picture extension empty or taken: " + extension);
    }
    m_kinds.push_back(std::move(kind));
}

const PictureKind *PictureKinds::findByTag(std::string_view tag) const
{
    const auto it = std::find_if(m_kinds.begin(), m_kinds.end(),
                                 [&](const PictureKind &kind) { return kind.tag == tag; });
    // The result points into the vector, so a later add() may leave it dangling.
    return it == m_kinds.end() ? nullptr : &*it;
}

const PictureKind *PictureKinds::findByExtension(std::string_view extension) const
{
    const std::string wanted = normalisedExtension(extension);
    for (const PictureKind &kind : m_kinds)
        for (const std::string &own : kind.extensions)
            if (own == wanted)
                return &kind;
    return nullptr;
}

const PictureKinds &standardPictureKinds()
{
    static const PictureKinds kinds = [] {
        PictureKinds result;
        result.add({std::string(kJpegPictureTag), "JPEG Image File", {"jpeg", "jpg"}});
        return result;
    }();
    return kinds;
}

}  // namespace arif
