#pragma once
// A picture box: draws its picture at its top-left corner at the picture's own size, opaque,
// no scaling. The picture is made ready for drawing the first time the box is painted (a
// decoder may be slow and the box may never be seen); what is made is kept for every later
// paint. A failure while making it is reported once the paint is over, and the box then stays
// empty rather than failing again on every repaint.
#include <QImage>
#include <QWidget>

#include <functional>

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    // Gives the box its picture: render is called once, at the first paint.
    void setPictureSource(std::function<QImage()> render);
    bool hasPicture() const { return static_cast<bool>(m_render) || !m_image.isNull(); }
    bool rendered() const { return m_rendered; }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QImage()> m_render;
    QImage m_image;
    bool m_rendered = false;
};
