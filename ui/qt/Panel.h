#pragma once

#include <QColor>
#include <QWidget>

namespace morvel {

// A panel filled with its own colour inside one or two raised one-pixel bevels. Its colour is the
// palette's Window role, which the labels placed on it take as their background.
class Panel : public QWidget
{
  public:
    Panel(QWidget* parent, const QColor& color, bool innerBevel);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool innerBevel_;
};

} // namespace morvel
