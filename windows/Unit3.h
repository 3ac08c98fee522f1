#pragma once
// The about window: the author's portrait beside a two-line note. No handlers of its own; it
// is shown modally from the calculator window's menu and only hidden when closed. The
// portrait's header is read when the window is created; its pixels are decoded when the
// window is first painted and kept for the rest of the run. The note's lines (the definition's
// "Lines" of the text box) go into the box when the window is first shown, before it is
// painted: laying them out is work the start-up's first paint does not need.
#include "gui/Form.h"
#include "gui/PictureBox.h"
#include "ui_Unit3.h"

#include <memory>

namespace arif {
class JpegPicture;
}

class TForm3 : public gui::Form, public Ui_TForm3 {
    Q_OBJECT
public:
    TForm3();

    // The portrait, header read; nullptr when the definition's picture is of an unknown kind.
    std::shared_ptr<arif::JpegPicture> picture() const { return m_picture; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<arif::JpegPicture> m_picture;
    bool m_shown = false;
};

extern TForm3 *Form3;
