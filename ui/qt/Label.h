#pragma once

#include <QStaticText>
#include <QString>
#include <QWidget>

namespace morvel {

// One line of text, left and top aligned, on its parent's colour. It takes the size of its text whenever
// the text changes, its left and top edges staying put.
class Label : public QWidget
{
  public:
    Label(QWidget* parent, const QString& caption);

    const QString& Caption() const { return caption_; }
    // An equal text changes nothing; another is taken, the label resized to it and marked for repainting.
    void SetCaption(const QString& caption);
    // Takes a new font and fits the label to its text in it.
    void SetFont(const QFont& font);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void FitToText();

    QString caption_;
    // Laid out once per text: a progress report repaints the labels every 32 KiB of a download.
    QStaticText laidOut_;
};

} // namespace morvel
