/*
 * Shows the presets as a searchable list under category pills and a favourites switch, with a
 * button that opens a sheet for naming a new preset. The search text, favourites, presets and
 * current recipe live in the model; the category and the favourites switch live in the browser's
 * own state. Controls for the model's data only change the model, whose signals then lead either
 * to refreshList(), which may replace the rows, or to syncRows(), which updates those that stand.
 * A change of language builds all the content anew, so pointers to inner widgets hold only until
 * the next buildAll().
 */
#include "kinoro/views/panels/preset_browser.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kinoro::views::panels {
namespace {

QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
const app::Palette& pal() { return app::Theme::current(); }

QColor withOpacity(QColor c, double opacity) {
  // Scales the alpha the colour already has: an alpha of 0.5 with an opacity of 0.7 gives 0.35.
  c.setAlphaF(static_cast<float>(static_cast<double>(c.alphaF()) * opacity));
  return c;
}

// A button drawn by a function of itself.
class PaintedButton : public HoverButton {
 public:
  using Painter = std::function<void(QPainter&, const PaintedButton&)>;
  PaintedButton(Painter painter, std::function<void()> action, QWidget* parent = nullptr)
      : HoverButton(std::move(action), parent), painter_(std::move(painter)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter runs at each repaint and reads live state, so a change needs only update().
    // Whatever it captures by reference or pointer must outlive the button.
    painter_(p, *this);
  }

 private:
  Painter painter_;
};

// A rounded card with a 1-pt border inside its outline.
void card(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& border) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  p.setPen(QPen(border, 1));
  p.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so the outline moves in by half its width and the radius
  // shrinks by as much: 10 becomes 9.5. A radius of 0 stays 0.
  const double inner = std::max(0.0, radius - 0.5);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
}

// The search box's frame: its children sit on a rounded inset card.
class SearchBox : public QWidget {
 public:
  explicit SearchBox(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    card(p, rect(), 8, pal().cardInset, pal().strokeSoft);
    // The glyph is painted, not laid out; buildAll() gives the box's layout a left margin of 10 +
    // 11 + 7 = 28 to keep the field clear of it.
    drawGlyph(p, "magnifyingglass", QRectF(10, 0, 11, height()), 11, pal().textTertiary);
  }
};

// The search field: it takes the keys only once clicked (or through the find shortcut),
// never by itself when the window opens, so the window's own keys work from the start.
// Return and Escape end the typing, keep the text and give the keys back to the window.
class SearchField : public QLineEdit {
 public:
  explicit SearchField(const QString& text) : QLineEdit(text) { setFocusPolicy(Qt::ClickFocus); }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
      // The base handler is skipped for these keys and the event accepted, so neither the line
      // edit nor a parent acts on the same key press.
      restFocusOnWindow(this);
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
};

constexpr double kThumbW = 74, kThumbH = 46, kRowPadding = 8, kRowSpacing = 11;

QFont rowTitleFont() { return uiFont(11.5, QFont::DemiBold, 0.5); }
QFont rowNoteFont() { return uiFont(9.5, QFont::Normal); }

}  // namespace

// ---- PresetRow ----------------------------------------------------------------------------

PresetRow::PresetRow(app::AppModel& model, app::Recipe preset, QWidget* parent)
    : QWidget(parent), model_(model), preset_(std::move(preset)) {
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 46 for the thumbnail plus 8 above and below makes 62, the same height as in sizeHint().
  setFixedHeight(static_cast<int>(kThumbH + 2 * kRowPadding));
  setObjectName(QStringLiteral("row-") + qs(preset_.id));
  // The star asks the model at each paint and keeps no copy of the state. As a child of the row it
  // cannot outlive the captured this.
  star_ = new PaintedButton(
      [this](QPainter& p, const PaintedButton& b) {
        const bool favourite = isFavorite(model_, preset_);
        drawGlyph(p, favourite ? "star.fill" : "star", b.rect(), 10,
                       favourite ? pal().accent : pal().textTertiary);
      },
      [this] { model_.toggleFavorite(qs(preset_.id)); }, this);
  star_->setFixedSize(18, 18);
  spin_ = new QTimer(this);
  // Twelve steps of 80 ms make one turn in 960 ms.
  spin_->setInterval(80);
  connect(spin_, &QTimer::timeout, this, [this] {
    spinStep_ = (spinStep_ + 1) % 12;
    update();
  });
  // The first sync() needs both star_ and spin_, so it comes after they are made.
  sync();
}

QSize PresetRow::sizeHint() const { return QSize(260, static_cast<int>(kThumbH + 2 * kRowPadding)); }

bool PresetRow::selected() const { return isSelected(model_, preset_); }
// Uses isHidden() because isVisible() is also false while the window itself is not shown.
bool PresetRow::starShown() const { return !star_->isHidden(); }

PresetRow::Thumb PresetRow::thumbState() const {
  // An entry in the map decides, even if its image is null: the spinner then stops and the cell
  // stays empty. Without an entry the row spins as long as there is a source.
  if (model_.thumbnails().contains(qs(preset_.id))) return Thumb::image;
  if (model_.source()) return Thumb::spinner;
  return Thumb::placeholder;
}

QStringList PresetRow::menuEntries() const {
  // contextMenuEvent() builds the real menu from the same test and the same text, so the two must
  // be changed together.
  if (!canDelete(preset_)) return {};
  return {say("Удалить", "Delete")};
}

// Brings the star, the timer and the painting in line with the model and the pointer. The browser
// calls it after model changes, the row itself on hover.
void PresetRow::sync() {
  star_->setVisible(starVisible(model_, preset_, hovering_));
  if (thumbState() == Thumb::spinner) {
    // Starting a running timer begins its interval again, so frequent calls would hold back the
    // ticks and freeze the spinner.
    if (!spin_->isActive()) spin_->start();
  } else {
    spin_->stop();
  }
  update();
}

void PresetRow::resizeEvent(QResizeEvent*) {
  // The star has no layout and is placed by hand at the right edge; paintEvent() keeps the text
  // out of this space while it shows.
  star_->move(static_cast<int>(width() - kRowPadding - star_->width()),
              (height() - star_->height()) / 2);
}

void PresetRow::paintThumbnail(QPainter& p, const QRectF& cell) {
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(cell, 6, 6);
  p.setClipPath(clip);
  p.fillRect(cell, pal().cardInset);
  switch (thumbState()) {
    case Thumb::image: {
      const QImage& image = model_.thumbnails().value(qs(preset_.id));
      // A null image has no width or height to divide by.
      if (!image.isNull()) {
        // Fill the cell keeping the picture's aspect; the overflow is clipped.
        const double scale = std::max(cell.width() / image.width(), cell.height() / image.height());
        // A 160 x 90 picture in the 74 x 46 cell scales by max(0.463, 0.511) = 0.511 to about 82 x
        // 46, losing some 4 at each side.
        const QSizeF size(image.width() * scale, image.height() * scale);
        const QRectF target(cell.center().x() - size.width() / 2,
                            cell.center().y() - size.height() / 2, size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
      }
      break;
    }
    case Thumb::spinner: {
      // A small activity indicator: twelve spokes, the brightest one turning.
      const QPointF c = cell.center();
      for (int i = 0; i < 12; ++i) {
        const double a = (i * 30.0) * M_PI / 180.0;
        // Adding 12 keeps the remainder from going negative. At spinStep_ 3, spoke 3 has a fade of
        // 0 and full strength, spoke 4 gets 0.94 and spoke 2, eleven steps on, gets 0.31.
        const double fade = ((i - spinStep_ + 12) % 12) / 12.0;
        QPen pen(withOpacity(pal().textSecondary, 0.25 + 0.75 * (1 - fade)), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(c.x() + 3 * std::cos(a), c.y() + 3 * std::sin(a)),
                   QPointF(c.x() + 6 * std::cos(a), c.y() + 6 * std::sin(a)));
      }
      break;
    }
    case Thumb::placeholder:
      drawGlyph(p, "photo", cell, 13, pal().textTertiary);
      break;
  }
  // Drops the rounded clip before the border is drawn, so that the clip does not cut into the
  // border's edge.
  p.restore();
  p.setPen(QPen(withOpacity(Qt::black, 0.35), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
}

void PresetRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const bool on = selected();
  const double radius = cornerRadius(10);
  // Selection wins over hover, and hover over the plain fill.
  const QColor fill = on ? c.accentSoft : hovering_ ? QColor(255, 255, 255, 9) : c.cardFill;
  card(p, rect(), radius, fill, on ? withOpacity(c.accent, 0.7) : c.strokeSoft);

  const QRectF cell(kRowPadding, (height() - kThumbH) / 2, kThumbW, kThumbH);
  paintThumbnail(p, cell);

  const double left = cell.right() + kRowSpacing;
  // A visible star takes 18 + 11 = 29 from the text. In a row 260 wide the text starts at 93 and
  // has 159 without the star and 130 with it, so a description may wrap differently on hover.
  const double right = width() - kRowPadding - (starShown() ? star_->width() + kRowSpacing : 0);
  const double textWidth = std::max(10.0, right - left);
  const QFontMetricsF titleMetrics(rowTitleFont());
  const QString description = rowDescription(preset_);
  const QStringList lines =
      description.isEmpty() ? QStringList() : wrappedLines(description, rowNoteFont(), textWidth, 2);
  const QFontMetricsF noteMetrics(rowNoteFont());
  // The 3 is the gap between title and description, added to y again below. Without a description
  // the title alone is centred.
  const double block = titleMetrics.height() + (lines.isEmpty() ? 0 : 3 + lines.size() * noteMetrics.height());
  double y = (height() - block) / 2;
  p.setFont(rowTitleFont());
  p.setPen(on ? c.accent : c.textPrimary);
  p.drawText(QRectF(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             titleMetrics.elidedText(rowTitle(preset_), Qt::ElideRight, textWidth));
  y += titleMetrics.height() + 3;
  p.setFont(rowNoteFont());
  p.setPen(c.textTertiary);
  for (const QString& line : lines) {
    p.drawText(QRectF(left, y, textWidth, noteMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               line);
    y += noteMetrics.height();
  }
}

void PresetRow::enterEvent(QEnterEvent*) {
  // The pointer is one of the inputs that decide whether the star shows, so the flag is set before
  // sync().
  hovering_ = true;
  sync();
}

void PresetRow::leaveEvent(QEvent*) {
  hovering_ = false;
  sync();
}

void PresetRow::mousePressEvent(QMouseEvent* e) {
  // The base handler is not called, which leaves the event accepted, so the matching release comes
  // to this row.
  pressed_ = e->button() == Qt::LeftButton;
}

void PresetRow::mouseReleaseEvent(QMouseEvent* e) {
  // A click needs press and release of the left button, both on the row; dragging off before
  // letting go cancels it.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (click) model_.apply(preset_);
}

void PresetRow::contextMenuEvent(QContextMenuEvent* e) {
  if (!canDelete(preset_)) return;
  QMenu menu(this);
  QAction* remove = menu.addAction(say("Удалить", "Delete"));
  // exec() waits until the menu closes and returns null when it is dismissed, which never equals
  // the action, so nothing is deleted then.
  if (menu.exec(e->globalPos()) == remove) model_.deleteUserPreset(preset_);
}

// ---- NamingSheet --------------------------------------------------------------------------

namespace {
constexpr int kNameFieldWidth = 280;
}  // namespace

NamingSheet::NamingSheet(app::AppModel& model, const QString& prefill, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowModality(Qt::WindowModal);
  // The 40 is the sheet frame's padding of 20 on both sides, so the field exactly fills the
  // content's width of 280.
  const int width = kNameFieldWidth + 40;
  setFixedWidth(width);
  fillWithPanel(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new SheetFrame(makeLabel(say("Новый пресет", "New preset"),
                                         uiFont(14, QFont::DemiBold), pal().textPrimary),
                               width, 14);
  outer->addWidget(frame);
  QVBoxLayout* column = frame->content();
  field_ = new QLineEdit(prefill);
  field_->setPlaceholderText(say("Название", "Name"));
  field_->setFixedWidth(kNameFieldWidth);
  column->addWidget(field_);
  note_ = makeLabel(namingNote(app::AppModel::presetsDirectory(), QDir::homePath()),
                    uiFont(10, QFont::Normal), pal().textSecondary, true);
  column->addWidget(note_);
  cancel_ = pushButton(say("Отмена", "Cancel"), false, [this] { reject(); });
  // Save is never disabled: a blank name closes the sheet without saving.
  save_ = pushButton(say("Сохранить", "Save"), true, [this] {
    saveNamedPreset(model_, field_->text());
    accept();
  });
  frame->setButtons(buttonRow({cancel_, save_}));
  keepInsideWindow(this);
}

// ---- PresetBrowser ------------------------------------------------------------------------

PresetBrowser::PresetBrowser(app::AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  fillWithPanel(this);
  // Made before buildAll(), which ends by raising it above the content.
  scanlines_ = new ScanlineOverlay(0.045, this, [this] { return model_.uiScanlines(); });
  // The handlers below use widgets made here. They read the members at the time of the signal, so
  // they go on working after a rebuild.
  buildAll();

  connect(&model_, &app::AppModel::searchTextChanged, this, [this] {
    // After typing, the field already holds the model's text; setting it again would throw the
    // cursor to the end. Only changes from elsewhere, such as the clear button, are written back.
    if (search_->text() != model_.searchText()) search_->setText(model_.searchText());
    clear_->setVisible(!model_.searchText().isEmpty());
    refreshList();
  });
  connect(&model_, &app::AppModel::favoritesChanged, this, [this] { refreshList(); });
  connect(&model_, &app::AppModel::userPresetsChanged, this, [this] { refreshList(); });
  connect(&model_, &app::AppModel::factoryPresetsChanged, this, [this] { refreshList(); });
  // These signals only sync the standing rows, which keeps the widgets and the scroll position.
  connect(&model_, &app::AppModel::recipeChanged, this, [this] { syncRows(); });
  connect(&model_, &app::AppModel::overlayIdChanged, this, [this] { syncRows(); });
  connect(&model_, &app::AppModel::thumbnailsChanged, this, [this] { syncRows(); });
  connect(&model_, &app::AppModel::sourceChanged, this, [this] { syncRows(); });
  connect(&model_, &app::AppModel::uiScanlinesChanged, this, [this] { scanlines_->refresh(); });
  connect(&model_, &app::AppModel::languageChanged, this, [this] { buildAll(); });
  // The platform's find shortcut (Ctrl+F) puts the keys into the search field.
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    search_->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    search_->selectAll();
  });
}

HoverButton* PresetBrowser::pill(const QString& category) const {
  for (const auto& [id, button] : pills_) {
    if (id == category) return button;
  }
  return nullptr;
}

PresetRow* PresetBrowser::row(const QString& id) const {
  for (PresetRow* r : rows_) {
    // Only rows now in the list are found; a preset filtered out gives null. The pointer holds
    // until the list is next built anew.
    if (qs(r->preset().id) == id) return r;
  }
  return nullptr;
}

bool PresetBrowser::nothingFoundShown() const { return nothing_ && !nothing_->isHidden(); }
QString PresetBrowser::nothingFoundText() const { return nothing_ ? nothing_->text() : QString(); }

void PresetBrowser::chooseCategory(const QString& category) {
  state_ = choosingCategory(state_, category);
  // The pills paint from state_, and both the one left and the one chosen change, so all are
  // repainted.
  for (const auto& [id, button] : pills_) button->update();
  favorites_->update();
  refreshList();
}

void PresetBrowser::setFavoritesOnly(bool on) {
  state_.favoritesOnly = on;
  // pillActive() is given the whole state, so the pills are repainted for the favourites switch
  // too.
  for (const auto& [id, button] : pills_) button->update();
  favorites_->update();
  refreshList();
}

void PresetBrowser::openNamingSheet() {
  // A call while a sheet is open does nothing.
  if (naming_) return;
  naming_ = new NamingSheet(model_, namingPrefill(model_.recipe()), this);
  naming_->setAttribute(Qt::WA_DeleteOnClose);
  connect(naming_, &QDialog::finished, this, [this] {
    // Save and Cancel both end in finished. Clearing the pointer lets the next call open a new
    // sheet and leaves none to the dialog about to be deleted.
    naming_ = nullptr;
    restFocusOnWindow(this);
  });
  naming_->open();
}

void PresetBrowser::buildAll() {
  // Built anew for a change of language; the browser's own choices and the model's search
  // text carry over.
  if (content_) {
    // Deletion waits for the event loop, so the old content is hidden at once and does not show
    // beside the new.
    content_->hide();
    content_->deleteLater();
  }
  // The old rows are deleted along with the old content, so refreshList() must not meet them
  // again.
  rows_.clear();
  // With the old ids kept, refreshList() would take the list for unchanged and leave the new
  // content without rows.
  listedIds_.clear();
  pills_.clear();
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QVBoxLayout;
  header->setContentsMargins(14, 14, 14, 12);
  header->setSpacing(11);
  auto* brand = new QHBoxLayout;
  brand->setSpacing(11);
  brand->setContentsMargins(0, 0, 0, 2);
  brand->addWidget(new ObvaraMark(34));
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  names->addWidget(makeLabel(QStringLiteral("OBVARA STUDIO"), uiFont(22, QFont::Black, 0.3),
                             pal().textPrimary));
  names->addWidget(makeLabel(QStringLiteral("BY CORVANE"), uiFont(9, QFont::Bold, 4.2),
                             pal().accent));
  brand->addLayout(names);
  brand->addStretch(1);
  header->addLayout(brand);
  header->addWidget(makeLabel(QStringLiteral("PRESETS"), uiFont(10.5, QFont::DemiBold, 1.2),
                              pal().textSecondary));

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(8);
  auto* box = new SearchBox;
  auto* inBox = new QHBoxLayout(box);
  inBox->setContentsMargins(10 + 11 + 7, 0, 10, 0);
  inBox->setSpacing(7);
  search_ = new SearchField(model_.searchText());
  search_->setFrame(false);
  search_->setPlaceholderText(say("Найти пресет…", "Search presets…"));
  search_->setFont(uiFont(12, QFont::Normal));
  QPalette fieldPalette = search_->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  fieldPalette.setColor(QPalette::Text, pal().textPrimary);
  fieldPalette.setColor(QPalette::PlaceholderText, pal().textTertiary);
  search_->setPalette(fieldPalette);
  search_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // textEdited comes from the user's editing and not from setText(), so text copied from the model
  // does not go back to it.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setSearchText(text);
  });
  inBox->addWidget(search_, 1);
  // The button only clears the model's text; the searchTextChanged handler then empties the field,
  // hides the button and refreshes the list.
  clear_ = new PaintedButton(
      [](QPainter& p, const PaintedButton& b) {
        drawGlyph(p, "xmark.circle.fill", b.rect(), 10, pal().textTertiary);
      },
      [this] { model_.setSearchText(QString()); });
  clear_->setFixedSize(14, 14);
  clear_->setVisible(!model_.searchText().isEmpty());
  inBox->addWidget(clear_);
  searchRow->addWidget(box, 1);
  favorites_ = new PaintedButton(
      [this](QPainter& p, const PaintedButton& b) {
        const bool on = state_.favoritesOnly;
        card(p, b.rect(), 8, on ? pal().accentSoft : pal().cardInset, pal().strokeSoft);
        drawGlyph(p, on ? "star.fill" : "star", b.rect(), 12,
                       on ? pal().accent : pal().textTertiary);
      },
      [this] { setFavoritesOnly(!state_.favoritesOnly); });
  favorites_->setFixedSize(30, 30);
  favorites_->setToolTip(say("Только избранные", "Favourites only"));
  searchRow->addWidget(favorites_);
  header->addLayout(searchRow);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  for (std::size_t i = 0; i < presetCategories.size(); ++i) {
    const QString id = QString::fromUtf8(presetCategories[i].id);
    const QString title = QString::fromUtf8(presetCategories[i].title);
    auto* pill = new PaintedButton(
        [this, id, title](QPainter& p, const PaintedButton& b) {
          // Each pill compares its own id with the shared state at paint time, so no pill stores
          // whether it is active.
          const bool active = pillActive(state_, id);
          const QRectF r = b.rect();
          p.setPen(Qt::NoPen);
          if (pal().bevelled) {
            p.fillRect(r, active ? pal().accent : pal().cardFill);
          } else {
            p.setBrush(active ? pal().accent : pal().cardInset);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
          }
          QFont font = uiFont(10.5, QFont::DemiBold, 0.5);
          const double natural = QFontMetricsF(font).horizontalAdvance(title);
          if (natural > r.width() - 4) {  // shrink to at most 80 % to fit
            // Pixel sizes are whole numbers, so the result is rounded down: a title 80 wide in a
            // pill of 70 gives 66 / 80 = 0.825, then 8.66, then 8. A title too wide even for the
            // smallest size is still drawn, centred.
            font.setPixelSize(std::max(1, static_cast<int>(std::floor(
                                           10.5 * std::max(0.8, (r.width() - 4) / natural)))));
          }
          p.setFont(font);
          p.setPen(active ? pal().onFill : pal().textSecondary);
          p.drawText(r, Qt::AlignCenter, title);
          drawBevel(p, r, !active);
        },
        [this, id] { chooseCategory(id); });
    pill->setFixedHeight(26);
    pill->setMinimumWidth(10);
    pill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pill->setObjectName(QStringLiteral("pill-") + id);
    pills_.emplace_back(id, pill);
    // Four to a row: index 5 goes to row 1, column 1.
    grid->addWidget(pill, static_cast<int>(i / 4), static_cast<int>(i % 4));
  }
  for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
  header->addLayout(grid);
  column->addLayout(header);

  // List.
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  listWidget_ = new QWidget;
  fillWithPanel(listWidget_);
  list_ = new QVBoxLayout(listWidget_);
  list_->setContentsMargins(14, 0, 14, 14);
  list_->setSpacing(7);
  nothing_ = makeLabel(say("Ничего не нашлось", "Nothing found"), uiFont(10, QFont::Normal),
                       pal().textTertiary);
  nothing_->setContentsMargins(0, 10, 0, 0);
  list_->addWidget(nothing_);
  // Rows are inserted from index 0, ahead of the note and this stretch, which takes the spare
  // height; without it a few rows would be spread over the whole area.
  list_->addStretch(1);
  scroll_->setWidget(listWidget_);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  // Footer.
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette line = divider->palette();
  line.setColor(QPalette::Window, pal().stroke);
  divider->setPalette(line);
  column->addWidget(divider);
  const QString saveText = say("Сохранить как пресет", "Save as preset");
  saveButton_ = new PaintedButton(
      [saveText](QPainter& p, const PaintedButton& b) {
        const QColor colour = pal().textSecondary;
        drawGlyph(p, "plus", QRectF(16, 0, 11, b.height()), 11, colour);
        p.setFont(uiFont(11.5, QFont::Medium));
        p.setPen(colour);
        // The subtracted numbers are left margin, glyph, gap and right margin: in a button 300
        // wide the text starts at 34 and has 250.
        p.drawText(QRectF(16 + 11 + 7, 0, b.width() - 16 - 11 - 7 - 16, b.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, saveText);
      },
      [this] { openNamingSheet(); });
  saveButton_->setFixedHeight(40);
  saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(saveButton_);

  outer_->addWidget(content_);
  // A child made after its parent is on screen stays hidden until it is shown, which is the case
  // on a rebuild.
  content_->show();
  refreshList();
  // A new child stacks above its older siblings, so the overlay must be raised again after each
  // build.
  scanlines_->raise();
}

void PresetBrowser::refreshList() {
  std::vector<app::Recipe> presets = visiblePresets(model_, state_);
  const bool original = showsOriginalRow(model_, state_);
  std::vector<std::string> ids;
  if (original) ids.push_back(app::Recipe::neutral().id);
  for (const app::Recipe& p : presets) ids.push_back(p.id);
  // The original row does not count, so the note can stand below it when no preset matches.
  nothing_->setVisible(presets.empty());
  // The same list is only brought up to date; another one is built anew (rows are cheap,
  // a category holds a few dozen at most).
  bool same = ids == listedIds_;
  if (same) {
    // Equal ids mean equal lengths, so presets[k] stays in range. With the original row present,
    // row 1 is compared with presets[0]. Comparing the contents catches a preset changed under the
    // same id.
    for (std::size_t i = original ? 1 : 0, k = 0; i < rows_.size(); ++i, ++k) {
      if (!(rows_[i]->preset() == presets[k])) same = false;
    }
  }
  if (same) {
    syncRows();
    return;
  }
  for (PresetRow* r : rows_) {
    r->hide();
    // A refresh may start in a row's own handler, such as Delete in its menu; the row, parent of
    // that menu, has to live until the handler returns.
    r->deleteLater();
  }
  rows_.clear();
  int at = 0;
  if (original) {
    auto* r = new PresetRow(model_, app::Recipe::neutral(), listWidget_);
    list_->insertWidget(at++, r);
    rows_.push_back(r);
  }
  for (app::Recipe& p : presets) {
    // The preset is moved from here, which is why the ids were gathered before this loop.
    auto* r = new PresetRow(model_, std::move(p), listWidget_);
    list_->insertWidget(at++, r);
    rows_.push_back(r);
  }
  // Describes rows_ in the same order; the comparison above relies on both being replaced
  // together.
  listedIds_ = std::move(ids);
  // Only a list built anew goes back to the top; the early return above keeps the reader's place.
  scroll_->verticalScrollBar()->setValue(0);
}

void PresetBrowser::syncRows() {
  for (PresetRow* r : rows_) r->sync();
}

}  // namespace kinoro::views::panels
