#include "windows/Unit3.h"

#include "gui/Application.h"
#include "picture/Base64.h"
#include "picture/JpegPicture.h"
#include "picture/PictureBlock.h"
#include "picture/PictureKinds.h"

#include <QImage>

#include <memory>
#include <vector>

TForm3 *Form3 = nullptr;

namespace {

QImage toImage(const arif::DecodedImage &decoded)
{
    if (decoded.bitsPerPixel == 8) {
        QImage image(decoded.width, decoded.height, QImage::Format_Indexed8);
        QList<QRgb> colours;
        for (const arif::PaletteEntry &entry : decoded.palette)
            colours << qRgb(entry.red, entry.green, entry.blue);
        image.setColorTable(colours);
        for (int y = 0; y < decoded.height; ++y)
            std::copy_n(decoded.pixels.data() + std::size_t(y) * decoded.rowBytes(), decoded.width,
                        image.scanLine(y));
        return image;
    }
    QImage image(decoded.width, decoded.height, QImage::Format_RGB888);
    for (int y = 0; y < decoded.height; ++y)
        std::copy_n(decoded.pixels.data() + std::size_t(y) * decoded.rowBytes(), decoded.width * 3,
                    image.scanLine(y));
    return image;
}

}  // namespace

TForm3::TForm3()
{
    Form3 = this;
    setupUi(this);
    applyDefinition(QStringLiteral("Unit3.ui"), ClientArea, {});

    // The picture block travels in the definition as base64; only the stream's header is read
    // now, the pixels when the window is first painted.
    // (A text that is not base64 leaves the block empty, which the parsing refuses.)
    const QString text = Image1->property("Picture").toString();
    std::vector<std::uint8_t> block;
    arif::decodeBase64(
        {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())},
        block);
    const arif::PictureBlock picture = arif::parsePictureBlock(block);
    const arif::PictureKind *kind = arif::standardPictureKinds().findByTag(picture.tag);
    if (kind == nullptr || kind->tag != arif::kJpegPictureTag)
        return;  // a kind we do not know leaves the box empty
    auto jpeg = std::make_shared<arif::JpegPicture>();
    jpeg->load(picture.stream);
    m_picture = jpeg;
    const int depth =
        gui::Application::instance() != nullptr ? gui::Application::instance()->displayDepth() : 24;
    Image1->setPictureSource([jpeg, depth] { return toImage(jpeg->decode(depth)); });
}

void TForm3::showEvent(QShowEvent *event)
{
    // The note, before the window's first paint; text put into the box before then (by the
    // program's own code) stands.
    if (!m_shown) {
        m_shown = true;
        if (Memo1->document()->isEmpty())
            Memo1->setPlainText(Memo1->property("Lines").toString());
    }
    gui::Form::showEvent(event);
}
