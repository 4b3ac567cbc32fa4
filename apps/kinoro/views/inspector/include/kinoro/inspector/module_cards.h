/*
 * Supplies the module cards with constexpr row tables, and with bindings for the controls that a
 * plain field pointer cannot describe. Three kinds of row meet here: sliders bound straight to a
 * number, choices that pair a language-independent string with a bilingual title, and overrides
 * whose field is an optional, empty while the value is automatic. A card hands its slider tables
 * to CardKit, which appends the rows in array order; the bindings read and write through AppModel.
 * Choice strings, field pointers and array order carry meaning for the recipe and the layout,
 * while titles and help are only shown.
 */
#pragma once
// The rows of the CAMCORDER, FILM, VHS SIGNAL, TAPE DAMAGE, GRAIN, AUDIO and GLITCH cards
// and of the two ADVANCED blocks, with the bindings of their pickers, special sliders
// and notes. Every text is given in both languages; a title given with same() reads the
// same in both.

#include "kinoro/inspector/rules.h"

#include <span>
#include <string>
#include <vector>

namespace kinoro::inspector {

// One option of a picker or segmented row: its stored value and its title.
struct Choice {
  // The text a binding reads and writes, whatever the language. Where it is stored as it is,
  // renaming it would leave a recipe holding the old text with no option selected, since a picker
  // shows no choice for a text it does not know.
  const char* value;
  Text2 title;
};
// The options with their titles in the current language.
std::vector<Option> options(std::span<const Choice> choices);

// An override row and the optional advanced value it edits.
template <class A>
struct OverrideEntry {
  // How the row looks: title, range, the value a tick sets, number format and help. It knows
  // nothing of the recipe; `key` supplies that, and because `key` is typed by A, a VHS field
  // cannot slip into the glitch table.
  OverrideRow row;
  // An empty optional means automatic, which differs from a stored 0: with `dotCrawl` holding 0
  // the row shows its slider at 0, while an empty one shows the title and "auto".
  std::optional<double> A::*key;
};

// The 92 pt labels of segmented and strip rows (9.5 pt semibold, tracking 0.8).
inline constexpr const char* kSensorLabel = "SENSOR";
inline constexpr const char* kChromaLabel = "CHROMA";
inline constexpr const char* kTapeSpeedLabel = "TAPE SPEED";
inline constexpr const char* kLuminanceLabel = "LUMINANCE";

// ---- CAMCORDER ---------------------------------------------------------------------------

inline constexpr Text2 kCamcorderNote = {
    "Объектив и матрица. Работает до записи на ленту, поэтому складывается с VHS.",
    "Lens and sensor. Runs before tape recording, so it stacks with VHS."};

// Seven of the eight rows default to 0, but Chroma Detail defaults to 1: it measures what is kept,
// so lower values are the stronger effect. Copying a neighbour's default to it would make the most
// heavily cut chroma count as unmodified.
inline constexpr SliderRow<app::CamcorderMacros> kCamcorderRows[] = {
    {.title = same("Sensor Smear"), .key = &app::CamcorderMacros::sensorSmear, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Заряд утекает по вертикальному регистру: от яркого пятна через весь кадр идёт светящийся "
      "столб. Подпись CCD.",
      "Charge bleeds down the vertical register: a bright spot throws a glowing column through "
      "the whole frame. The CCD signature."}},
    {.title = same("Sharpening"), .key = &app::CamcorderMacros::sharpening, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Ореол подчёркивания контуров. Не звон композита, а цифровая каёмка вплотную к границе.",
      "Edge enhancement halo. Not composite ringing — a digital outline right against the "
      "edge."}},
    {.title = same("Chroma Detail"), .key = &app::CamcorderMacros::chromaDetail, .lo = 0, .hi = 1,
     .defaultValue = 1, .decimals = 2, .percent = true, .help =
     {"Ниже — цветность режется блоками 4:2:2, 4:2:0, 4:1:1. У VHS цвет размазан плавно, здесь "
      "ступеньками.",
      "Lower values cut chroma into 4:2:2, 4:2:0, 4:1:1 blocks. VHS smears colour smoothly; this "
      "steps it."}},
    {.title = same("Sensor Noise"), .key = &app::CamcorderMacros::noise, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Шум матрицы: мелкий, цветной, сильнее в тенях.",
      "Sensor noise: fine, coloured, worse in the shadows."}},
    {.title = same("Lens"), .key = &app::CamcorderMacros::lens, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Дешёвая оптика: хроматические каёмки к краям и мягкие углы.",
      "Cheap glass: colour fringing towards the edges and soft corners."}},
    {.title = same("Video Gamma"), .key = &app::CamcorderMacros::videoGamma, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Колено видеогаммы и придавленный чёрный.", "Video gamma knee and crushed blacks."}},
    {.title = same("AE Breathing"), .key = &app::CamcorderMacros::autoExposure, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Дыхание автоэкспозиции. Видно только в движении.",
      "Auto-exposure breathing. Only visible in motion."}},
    {.title = same("WB Drift"), .key = &app::CamcorderMacros::whiteBalance, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Уползание баланса белого. Тоже только в движении.",
      "White balance drift. Also motion only."}},
};

// There is no "auto" entry, unlike the CHROMA and TAPE SPEED lists, because an absent sensor
// already shows as the first option. "oneCcd" has to stay in the list, or a recipe without a
// sensor would open with nothing selected.
inline constexpr Choice kSensorChoices[] = {
    {"oneCcd", same("1CCD")},
    {"threeCcd", same("3CCD")},
    {"cmos", same("CMOS")},
};
// One help text covers the whole row, so a new sensor choice needs a sentence here in both
// languages. Adjacent literals join without a space, which is why the first piece of each language
// ends in one.
inline constexpr Text2 kSensorHelp = {
    "1CCD — байеровский муар и мягкий цвет. 3CCD — чистый насыщенный цвет и "
    "микро-расхождение регистрации. CMOS — вертикального смаза нет.",
    "1CCD gives Bayer moiré and soft colour. 3CCD gives clean saturated colour with tiny "
    "registration error. CMOS has no vertical smear."};

// "auto" stands for an absent subsampling.
inline constexpr Choice kChromaChoices[] = {
    {"auto", {"АВТО", "AUTO"}},
    {"s422", same("4:2:2")},
    {"s420", same("4:2:0")},
    {"s411", same("4:1:1")},
};

// SENSOR reads "oneCcd" while the sensor is absent; every choice is stored as it is.
std::string sensorSelection(const Recipe& recipe);
// Picking 1CCD on a recipe without a sensor stores "oneCcd", although the row looks the same
// before and after. No option of this row makes the sensor absent again.
Bind<std::string> sensorBinding(AppModel& model);
// CHROMA reads "auto" while the subsampling is absent; choosing "auto" makes it absent.
std::string subsamplingSelection(const Recipe& recipe);
// Getter and setter mirror each other around the absent value: "auto" comes out when nothing is
// stored and clears the field when it goes in, so the word itself does not reach the recipe
// through this row.
Bind<std::string> subsamplingBinding(AppModel& model);

// ---- FILM --------------------------------------------------------------------------------

inline constexpr Text2 kFilmNote = {
    "Эмульсия и окно проектора. Зерно живёт отдельной секцией — здесь всё остальное, что "
    "делает плёнку плёнкой.",
    "Emulsion and projector gate. Grain has its own section — this is everything else that "
    "makes film look like film."};

// All eight rows run from 0 to 1 with 0 as the default, so 0 is the unmodified state of each.
// Grain cannot join this table: its fields belong to NoiseLayer, and a SliderRow array has one
// parameter struct for all its rows.
inline constexpr SliderRow<app::FilmMacros> kFilmRows[] = {
    {.title = same("Halation"), .key = &app::FilmMacros::halation, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Свет пробивает эмульсию и отражается от подложки. Тёплое кольцо вокруг ярких источников: "
      "красный слой прозрачнее.",
      "Light punches through the emulsion and reflects off the base. A warm ring around "
      "highlights — the red layer is the most transparent."}},
    {.title = same("Bloom"), .key = &app::FilmMacros::bloom, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Рассеяние в оптике: шире ореола и нейтральное по цвету.",
      "Scatter in the optics: wider than halation and neutral in colour."}},
    {.title = same("Dust"), .key = &app::FilmMacros::dust, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Пылинки и ворсинки. Пролетают мимо окна, поэтому каждый кадр другие.",
      "Dust and lint. They drift past the gate, so every frame is different."}},
    {.title = same("Scratches"), .key = &app::FilmMacros::scratches, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Вертикальные царапины. Сидят на самой плёнке и потому держатся долго, лишь слегка гуляя.",
      "Vertical scratches. They live on the film itself, so they persist and only drift "
      "slightly."}},
    {.title = same("Light Leak"), .key = &app::FilmMacros::lightLeak, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Засветка от края кадра, медленно плывёт.", "A leak from the frame edge, slowly drifting."}},
    {.title = same("Gate Weave"), .key = &app::FilmMacros::gateWeave, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Плёнка не стоит в окне намертво: весь кадр плавно ходит на доли пикселя.",
      "Film never sits perfectly still in the gate: the whole frame drifts by fractions of a "
      "pixel."}},
    {.title = same("Softness"), .key = &app::FilmMacros::softness, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Рассеяние в окне и оптике.", "Diffusion in the gate and the optics."}},
    {.title = same("Flicker"), .key = &app::FilmMacros::flicker, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Колебание экспозиции от кадра к кадру.", "Exposure varying from frame to frame."}},
};

// ---- VHS SIGNAL --------------------------------------------------------------------------

// Five signal macros, then the tape condition's drift and period.
inline constexpr SliderRow<app::VhsMacros> kVhsRows[] = {
    {.title = same("Signal Quality"), .key = &app::VhsMacros::signalQuality, .lo = 0, .hi = 1,
     .defaultValue = 1, .decimals = 2, .percent = true, .help =
     {"Ниже — уже полосы яркости и цветности, сильнее шлейф.",
      "Lower means narrower luma and chroma bandwidth and a longer smear."}},
    {.title = same("Color Bleed"), .key = &app::VhsMacros::colorBleed, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Цвет растекается вправо и отстаёт от яркости.",
      "Colour bleeds right and lags behind luma."}},
    {.title = same("Noise"), .key = &app::VhsMacros::noise, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Композитный, яркостный и цветностный шум, снег.",
      "Composite, luma and chroma noise, plus snow."}},
    {.title = same("Noise Colour"), .key = &app::VhsMacros::noiseBalance, .lo = 0, .hi = 1,
     .defaultValue = 0.22, .decimals = 2, .percent = true, .help =
     {"Куда идёт шум: влево — белый снег в яркости, вправо — цветные пятна. Замеры разделили эти "
      "два случая: на одной плёнке шум в яркости в семь раз сильнее цветного, на другой они "
      "наравне.",
      "Where the noise goes: left is white luma snow, right is coloured patches. Measurements "
      "split these apart: on one tape luma noise is seven times the chroma noise, on another "
      "they are level."}},
    {.title = same("Scanlines"), .key = &app::VhsMacros::scanlines, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Строчная структура и чересстрочность.", "Scanline structure and interlacing."}},
};
// A table of its own because these fields live in TapeCondition, not VhsMacros, and one array
// points into one struct. Drift Period is a length of time, hence a unit and no `percent`. Its
// range starts above zero, and typed entry is clamped to the range, so typing 0 gives 2 seconds
// and typing 90 gives 60.
inline constexpr SliderRow<app::TapeCondition> kConditionRows[] = {
    {.title = same("Condition Drift"), .key = &app::TapeCondition::amount, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Состояние ленты гуляет по ходу записи: местами держится, местами разваливается. На нуле "
      "плёнка одинакова весь клип. Замерено на настоящей кассете — полоса 2.95 МГц на одном "
      "отрезке и 1.17 на другом.",
      "The tape's condition wanders through the clip: it holds in places and falls apart in "
      "others. At zero the tape is uniform throughout. Measured on a real cassette — 2.95 MHz in "
      "one stretch, 1.17 in another."}},
    {.title = same("Drift Period"), .key = &app::TapeCondition::periodSeconds, .lo = 2, .hi = 60,
     .defaultValue = 12, .decimals = 2, .unit = {"с", "s"}, .help =
     {"Сколько секунд длится одно «настроение» ленты.",
      "How many seconds one mood of the tape lasts."}},
};

// "auto" stands for an absent tape speed.
inline constexpr Choice kTapeSpeedChoices[] = {
    {"auto", {"АВТО", "AUTO"}},
    {"sp", same("SP")},
    {"lp", same("LP")},
    {"ep", same("EP")},
};
std::string tapeSpeedSelection(const Recipe& recipe);
// Reads what tapeSpeedSelection reports. "auto" is a way to show absence, not a fourth speed
// beside SP, LP and EP, so code that reads the recipe has to expect an empty tape speed.
Bind<std::string> tapeSpeedBinding(AppModel& model);

// The ADVANCED block: the header, rows 1 to 15, the caption (5 pt above), then the five
// noise-by-luma points.
inline constexpr Text2 kOverridesHeader = {
    "Пустое — значение считается из macro. Выставленное вручную macro не сбрасывает.",
    "Empty means the value comes from macro. A manual value is never overwritten by macro."};
// Stands between two runs of one table, so it is placed by counting rows, not by a marker in the
// data. The rows it introduces go from dark to bright: Blacks, Shadows, Midtones, Highlights,
// Whites.
inline constexpr Text2 kNoiseByLumaCaption = {
    "ОТКЛИК ШУМА ПО ЯРКОСТИ — как Grain Response: тени шумят, света чистые. Крути точки, "
    "чтобы перенести шум куда нужно.",
    "NOISE RESPONSE BY LUMA — like Grain Response: shadows are noisy, highlights stay clean. "
    "Move the points to place noise where you want it."};
// Also the index in kVhsOverrides of the first row under the caption: entries 0 to 14 run from
// Luma Cutoff to Ghost Offset, entry 15 is Blacks and entry 19, Whites, is the last. Nothing ties
// the number to the table at compile time, so adding or removing a row above Blacks means changing
// it too; otherwise the caption would land between the wrong rows.
inline constexpr std::size_t kRowsBeforeCaption = 15;

// Builds one entry from a flat argument list, so the table needs no nested braces for the row.
// `lo`, `hi` and `enable` are neighbouring doubles, and swapping two of them still compiles: the
// order is lower end, upper end, then the value a tick sets. It must stay constexpr, as
// kVhsOverrides is a constexpr array made of its results.
constexpr OverrideEntry<app::VhsAdvanced> vhsRow(Text2 title,
                                                 std::optional<double> app::VhsAdvanced::*key,
                                                 double lo, double hi, double enable, int decimals,
                                                 Text2 unit, Text2 help) {
  // The inner braces fill OverrideRow by position and the outer pair adds the key. A member
  // inserted in the middle of OverrideRow would shift those after it, so this line, glitchRow and
  // kStrobeDelayRow have to change together.
  return {{title, lo, hi, enable, decimals, unit, help}, key};
}

// Decimals follow the size of the range: Snow ends at 0.02 and uses 4, because its tick value
// 0.002 would print as "0.00" with 2, and Ghost Offset uses 3 to show 0.014. The cutoffs are in
// whole hertz and use 0. The tick value is a point inside the range, not its low end: Luma Cutoff
// runs from 150000 to 4500000 and starts at 2000000. The five noise points must stay together at
// the end, because the caption is placed by row count.
inline constexpr OverrideEntry<app::VhsAdvanced> kVhsOverrides[] = {
    vhsRow(same("Luma Cutoff"), &app::VhsAdvanced::lumaCutHz, 150000, 4500000, 2000000, 0, {},
        {"Полоса яркости в герцах. Ниже — мягче картинка.",
         "Luma bandwidth in hertz. Lower is softer."}),
    vhsRow(same("Chroma Cutoff"), &app::VhsAdvanced::chromaCutHz, 40000, 800000, 300000, 0, {},
        {"У VHS она примерно в десять раз уже яркости.",
         "On VHS it is roughly ten times narrower than luma."}),
    vhsRow(same("Chroma Delay"), &app::VhsAdvanced::chromaDelayUs, 0, 4, 1, 2, {" мкс", " µs"},
        {"На сколько цвет отстаёт от яркости.", "How far colour lags behind luma."}),
    vhsRow(same("Luma Smear"), &app::VhsAdvanced::lumaSmear, 0, 2, 0.5, 2, {},
        {"Шлейф вправо после светлого.", "A trail to the right of anything bright."}),
    vhsRow(same("Ringing"), &app::VhsAdvanced::ringingIntensity, 0, 8, 2, 2, {},
        {"Звон на резких контурах.", "Ringing on hard edges."}),
    vhsRow(same("Dot Crawl"), &app::VhsAdvanced::dotCrawl, 0, 1, 0.5, 2, {},
        {"Ползущие точки на границах цвета.", "Dot crawl along colour boundaries."}),
    vhsRow(same("Head Switch"), &app::VhsAdvanced::headSwitchHeight, 0, 60, 8, 2, {},
        {"Высота полосы переключения головок внизу кадра.",
         "Height of the head-switching band at the bottom."}),
    vhsRow(same("Snow"), &app::VhsAdvanced::snowIntensity, 0, 0.02, 0.002, 4, {},
        {"Редкие яркие точки.", "Sparse bright specks."}),
    vhsRow({"Волна: верх", "Wave: top"}, &app::VhsAdvanced::edgeWaveTop, 0, 2, 1, 2, {},
        {"Сила волны края в верхней трети кадра.", "Edge wave strength in the top third."}),
    vhsRow({"Волна: середина", "Wave: middle"}, &app::VhsAdvanced::edgeWaveMiddle, 0, 2, 1, 2, {},
        {"Сила волны края в середине кадра.", "Edge wave strength in the middle."}),
    vhsRow({"Волна: низ", "Wave: bottom"}, &app::VhsAdvanced::edgeWaveBottom, 0, 2, 1, 2, {},
        {"Сила волны края в нижней трети кадра.", "Edge wave strength in the bottom third."}),
    vhsRow(same("V-Hold"), &app::VhsAdvanced::vHold, 0, 1, 0.4, 2, {},
        {"Срыв кадровой синхронизации: картинка проворачивается по вертикали с чёрной "
         "синхрополосой, потом ловит кадр обратно.",
         "Vertical hold failure: the frame rolls vertically with a black sync bar, then locks "
         "back in."}),
    vhsRow(same("V-Hold Speed"), &app::VhsAdvanced::vHoldSpeed, 0.2, 3, 1, 2, {},
        {"Сколько проворотов за один срыв.", "How many rolls per slip."}),
    vhsRow(same("Ghosting"), &app::VhsAdvanced::ghosting, 0, 1, 0.15, 2, {},
        {"Двоение: контуры повторяются правее — отражение сигнала в тракте.",
         "Ghosting: edges repeat to the right — a signal reflection in the chain."}),
    vhsRow(same("Ghost Offset"), &app::VhsAdvanced::ghostOffset, 0.004, 0.06, 0.014, 3, {},
        {"Отступ двойника, доля ширины кадра.", "Ghost offset as a fraction of frame width."}),
    vhsRow({"Чёрное", "Blacks"}, &app::VhsAdvanced::noiseBlacks, 0, 2, 1.15, 2, {},
        {"Шум в самом чёрном.", "Noise in the deepest blacks."}),
    vhsRow({"Тени", "Shadows"}, &app::VhsAdvanced::noiseShadows, 0, 2, 1, 2, {},
        {"Шум в тенях — у настоящих лент его тут больше всего.",
         "Shadow noise — real tape carries most of it here."}),
    vhsRow({"Середина", "Midtones"}, &app::VhsAdvanced::noiseMids, 0, 2, 0.62, 2, {},
        {"Шум в средних яркостях.", "Noise in the midtones."}),
    vhsRow({"Света", "Highlights"}, &app::VhsAdvanced::noiseHighlights, 0, 2, 0.38, 2, {},
        {"Шум в светах — обычно тонет в сигнале.",
         "Highlight noise — usually drowned by the signal."}),
    vhsRow({"Белое", "Whites"}, &app::VhsAdvanced::noiseWhites, 0, 2, 0.22, 2, {},
        {"Шум в самом белом.", "Noise in the brightest whites."}),
};

// ---- TAPE DAMAGE -------------------------------------------------------------------------

// Every row defaults to 0, the snow veil too, although a new VHS module carries 0.5.
inline constexpr SliderRow<app::VhsMacros> kDamageRows[] = {
    {.title = same("Tape Wear"), .key = &app::VhsMacros::tapeWear, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Износ: выпадения, потеря цвета, нестабильность головок.",
      "Wear: dropouts, colour loss, unstable head switching."}},
    {.title = same("Tracking"), .key = &app::VhsMacros::tracking, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Полоса помех снизу и вертикальная нестабильность.",
      "The noise band at the bottom and vertical instability."}},
    {.title = same("Dropouts"), .key = &app::VhsMacros::dropouts, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Горизонтальные выпадения сигнала.", "Horizontal signal dropouts."}},
    {.title = {"Пелена", "Snow veil"}, .key = &app::VhsMacros::snow, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Шумовая пелена в местах потери сигнала. 50% — как раньше, 0 — только штрихи без пелены.",
      "Noise veil where the signal is lost. 50% matches the old behaviour, 0 keeps the streaks "
      "without the veil."}},
    {.title = same("Edge Wave"), .key = &app::VhsMacros::jitter, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Волна по краю кадра и дрожание строк.", "Edge wave and line jitter."}},
};

// ---- GRAIN -------------------------------------------------------------------------------

inline constexpr SliderRow<app::NoiseLayer> kGrainRows[] = {
    {.title = same("Size"), .key = &app::NoiseLayer::scale, .lo = 0.1, .hi = 3, .defaultValue = 1,
     .decimals = 2, .help =
     {"Размер частицы. Не зависит от разрешения экспорта.",
      "Particle size. Independent of export resolution."}},
    {.title = same("Intensity"), .key = &app::NoiseLayer::intensity, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Сколько зерна.", "How much grain."}},
};
// The zone rows default to 1 in a range of 0 to 2, so the knob rests in the middle and a zone can
// be weakened or strengthened. They edit the same amounts that a move of the luminance strip
// writes, so that gesture moves these sliders too. Angle is the direction Anisotropy stretches
// along; 180 degrees is enough, since a line at 0 and a line at 180 point the same way.
inline constexpr SliderRow<app::NoiseLayer> kGrainAdvancedRows[] = {
    {.title = same("Shadows"), .key = &app::NoiseLayer::shadowAmount, .lo = 0, .hi = 2,
     .defaultValue = 1, .decimals = 2},
    {.title = same("Midtones"), .key = &app::NoiseLayer::midtoneAmount, .lo = 0, .hi = 2,
     .defaultValue = 1, .decimals = 2},
    {.title = same("Highlights"), .key = &app::NoiseLayer::highlightAmount, .lo = 0, .hi = 2,
     .defaultValue = 1, .decimals = 2},
    {.title = same("Anisotropy"), .key = &app::NoiseLayer::anisotropy, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Вытягивание частиц вдоль угла.", "Stretches particles along the angle."}},
    {.title = same("Angle"), .key = &app::NoiseLayer::angle, .lo = 0, .hi = 180, .defaultValue = 0,
     .decimals = 0, .unit = same("°")},
};

// Not stored as such: MONO is a monochrome above 0.7; choosing writes 1.0 or 0.35.
inline constexpr Choice kGrainColourChoices[] = {
    {"mono", same("MONO")},
    {"color", same("COLOR")},
};
// Turns a number into one of two choices. The comparison is strict, so 0.7 itself reads "color"
// and 0.71 reads "mono". Layers holding 0.2 and 0.5 look alike here, as the row shows the side and
// not the amount.
std::string monoSelection(const Recipe& recipe);
// The two written numbers lie on opposite sides of the 0.7 limit, so a choice reads back as
// itself; a change to the limit or to either number has to keep that. The write is lossy: a layer
// holding 0.5 reads COLOR, and after choosing MONO and then COLOR it holds 0.35.
Bind<std::string> monoBinding(AppModel& model);

// The titles are wording and can differ widely from the stored value: "fbm" reads "organic" and
// "poissonLike" reads "shot noise". When tracing a setting through a recipe, look for the value,
// not the label.
inline constexpr Choice kDistributionChoices[] = {
    {"gaussian", {"гаусс", "gaussian"}},
    {"uniform", {"равномерное", "uniform"}},
    {"poissonLike", {"дробовое", "shot noise"}},
    {"saltPepper", {"соль-перец", "salt & pepper"}},
    {"fbm", {"органика", "organic"}},
};
inline constexpr Choice kShapeChoices[] = {
    {"round", {"круглое", "round"}},
    {"clumped", {"комками", "clumped"}},
    {"horizontalStreak", {"штрихи", "streaks"}},
    {"needle", {"иглы", "needles"}},
};
// These belong to the grain layer's own `blend`. The header card's BLEND row is a separate setting
// with its own list, kBlendOptions, where "normal" means an absent key; here there is no such
// entry and each choice is stored as it is.
inline constexpr Choice kBlendChoices[] = {
    {"softLight", {"мягкий свет", "soft light"}},
    {"overlay", {"перекрытие", "overlay"}},
    {"add", {"сложение", "add"}},
    {"multiply", {"умножение", "multiply"}},
};

// Keeps the title, the layer field and the options of one picker together, so the pickers can be
// built in a loop: `key` goes to grainString for the binding and `choices` goes to options for the
// titles.
struct GrainPicker {
  Text2 title;
  // Points at a plain string, not an optional, so these pickers have no absent state and no "auto"
  // entry.
  std::string app::NoiseLayer::*key;
  // A view, not a copy: it stays valid because the arrays it refers to are constexpr at namespace
  // scope and live as long as the program, so a temporary array must not be put here. It also
  // carries the length, which lets lists of different sizes share one type.
  std::span<const Choice> choices;
};
// The choice arrays have to be declared above, since each span is formed from its array here. The
// lengths come from the arrays: Distribution gets 5 options, Shape and Blend 4 each, with no count
// to maintain.
inline constexpr GrainPicker kGrainPickers[] = {
    {same("Distribution"), &app::NoiseLayer::distribution, kDistributionChoices},
    {same("Shape"), &app::NoiseLayer::shape, kShapeChoices},
    {same("Blend"), &app::NoiseLayer::blend, kBlendChoices},
};
// A text of the grain layer (the default layer's without a module); a choice is stored.
Bind<std::string> grainString(AppModel& model, std::string app::NoiseLayer::*key);

// The luminance strip: where the grain sits (0 shadows, 0.5 everywhere, 1 highlights);
// a write sets the three zone amounts and the placement "everywhere", continuously.
Bind<double> placementBinding(AppModel& model);

// ---- AUDIO -------------------------------------------------------------------------------

// The note at the top: none for a video with sound.
enum class AudioNote { noVideo, noAudioTrack, none };
// Sorts the state into three cases: no video open, a video without a sound track, and a video with
// sound, which needs no note. The answer follows the model, and the card body is built only when
// expanded, so a note that must track a newly opened video has to be updated in a sync function.
AudioNote audioNote(const AppModel& model);
inline constexpr Text2 kAudioVideoOnlyNote = {
    "Действует на видео: слышно при воспроизведении и запекается в экспорт.",
    "Applies to video: audible during playback and baked into the export."};
// Suits AudioNote::noAudioTrack: a video is open, but its file has nothing for the AUDIO rows to
// act on.
inline constexpr Text2 kAudioNoTrackNote = {"В этом файле нет звуковой дорожки.",
                                            "This file has no audio track."};

// Wow & Flutter is shown before Hiss.
inline constexpr SliderRow<app::AudioMacros> kAudioRows[] = {
    {.title = same("Bandwidth"), .key = &app::AudioMacros::bandwidth, .lo = 0, .hi = 1,
     .defaultValue = 1, .decimals = 2, .percent = true, .help =
     {"Полоса. У линейной дорожки на самой медленной скорости верх обрезан примерно до 4 кГц.",
      "Bandwidth. On the slowest linear track the top end is cut to roughly 4 kHz."}},
    {.title = same("Wow & Flutter"), .key = &app::AudioMacros::wowFlutter, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Плавание высоты тона от неравномерности протяжки. Главная подпись ленты. У цифровых "
      "форматов его нет физически.",
      "Pitch drift from uneven tape transport. The signature of tape. Digital formats cannot "
      "have it at all."}},
    {.title = same("Hiss"), .key = &app::AudioMacros::hiss, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Шум ленты плюс шум, едущий на самом сигнале.",
      "Tape hiss plus noise that rides on the signal itself."}},
    {.title = same("Saturation"), .key = &app::AudioMacros::saturation, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Лента мягко поджимает пики, а не режет их.",
      "Tape squeezes peaks softly instead of clipping them."}},
    {.title = same("AGC Pump"), .key = &app::AudioMacros::agc, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Автоматика камеры: в тишине усиление растёт и вытаскивает шипение, на громком приседает.",
      "Camera automatics: gain climbs in silence and drags the hiss up, then ducks on loud "
      "parts."}},
    {.title = same("Dropouts"), .key = &app::AudioMacros::dropouts, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Кратковременные провалы уровня.", "Brief level drops."}},
    {.title = same("Hum"), .key = &app::AudioMacros::hum, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true,
     .help = {"Фон сети и мотора лентопротяжки.", "Mains and transport motor hum."}},
    {.title = same("Stereo Width"), .key = &app::AudioMacros::stereoWidth, .lo = 0, .hi = 1,
     .defaultValue = 1, .decimals = 2, .percent = true, .help =
     {"0 — моно, как линейная дорожка бытового VHS.",
      "0 is mono, like the consumer VHS linear track."}},
};

// ---- GLITCH ------------------------------------------------------------------------------

inline constexpr Text2 kGlitchNote = {
    "Цифровой сбой: рублёный и прямоугольный, в отличие от плавных помех ленты. Полосы и "
    "блоки живут по несколько кадров, а не мигают.",
    "Digital breakage: blocky and rectangular, unlike the smooth faults of tape. Slices and "
    "blocks live for several frames instead of flickering."};

// Ten fractions from 0 to 1 that default to 0. Two of them have finer controls in the ADVANCED
// block: Strobe is shaped by the delay, Strobe Random and Strobe Duty, and Rewind by the Seek rows
// of kGlitchOverrides. The field behind Rewind is `seek`, so the title and the stored name differ.
inline constexpr SliderRow<app::GlitchMacros> kGlitchRows[] = {
    {.title = same("Channel Split"), .key = &app::GlitchMacros::channelSplit, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Красный и синий разъезжаются, зелёный на месте — иначе задвоится вся яркость.",
      "Red and blue pull apart while green stays put — otherwise the whole luminance "
      "doubles."}},
    {.title = same("Slice Shift"), .key = &app::GlitchMacros::sliceDisplace, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Горизонтальные полосы съезжают вбок.", "Horizontal slices shoved sideways."}},
    {.title = same("Block Shift"), .key = &app::GlitchMacros::blockDisplace, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Прямоугольные блоки уезжают со своих мест.", "Rectangular blocks knocked out of place."}},
    {.title = same("Frame Tear"), .key = &app::GlitchMacros::tear, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Разрыв: всё ниже линии уезжает вбок.",
      "A tear: everything below the line shifts sideways."}},
    {.title = same("Pixel Sort"), .key = &app::GlitchMacros::pixelSort, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Пиксели внутри светлых отрезков строки переставлены по яркости.",
      "Pixels inside bright runs of a row reordered by luminance."}},
    {.title = same("Posterize"), .key = &app::GlitchMacros::posterize, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true,
     .help = {"Урезание разрядности.", "Bit-depth reduction."}},
    {.title = same("Compression"), .key = &app::GlitchMacros::compression, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Квадраты сползаются к своему среднему — так выглядит пережатый кадр.",
      "Squares collapse toward their own average — what an over-compressed frame looks "
      "like."}},
    {.title = same("Echo"), .key = &app::GlitchMacros::echo, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true,
     .help = {"Кусок кадра повторяется рядом.", "A slice of the frame repeats next to itself."}},
    {.title = same("Strobe"), .key = &app::GlitchMacros::strobe, .lo = 0, .hi = 1,
     .defaultValue = 0, .decimals = 2, .percent = true, .help =
     {"Кадр ритмично гаснет, как нарезка под мигающий свет. Частота и рваность ритма — в "
      "advanced.",
      "The frame blacks out rhythmically, like a cut under flashing light. Rate and raggedness "
      "live in advanced."}},
    {.title = same("Rewind"), .key = &app::GlitchMacros::seek, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Полосы поиска ползут по кадру: рваные строки и радужная гребёнка, как при перемотке VHS.",
      "Seek bands crawl through the frame: torn lines and a rainbow comb, like VHS shuttle "
      "search."}},
};

// Freeze and Stutter: shown only while a video is open; the recipe keeps its stutter.
inline constexpr SliderRow<app::Stutter> kStutterRows[] = {
    {.title = same("Freeze"), .key = &app::Stutter::freeze, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Зависания: кадр замирает на четверть-полсекунды, шум продолжает жить, потом показ "
      "догоняет скачком.",
      "Freezes: the frame locks up for a beat while noise keeps living, then playback jumps to "
      "catch up."}},
    {.title = same("Stutter"), .key = &app::Stutter::jerk, .lo = 0, .hi = 1, .defaultValue = 0,
     .decimals = 2, .percent = true, .help =
     {"Короткие частые заикания — кадр спотыкается и повторяется.",
      "Short frequent hiccups — the frame trips and repeats."}},
};
// Decides visibility only. Rows that come and go are built once and then shown or hidden in a sync
// function, followed by relayout so the card takes its new height; closing a video this way hides
// both sliders without losing their values.
bool showsStutter(const AppModel& model);
// Reads 0 without a stutter; a write is the model's stutter edit, which removes the
// stutter when both values are at or below 0.001.
Bind<double> stutterBind(AppModel& model, double app::Stutter::*key);

// The ADVANCED block: the header (kOverridesHeader), the strobe delay, six overrides.
// The strobe delay edits the strobe rate as the period between flashes: its slider
// default, 125 ms, is the rate a tick sets, 8 per second.
inline constexpr OverrideRow kStrobeDelayRow = {
    same("Strobe Delay"), 33, 2000, 125, 0, {" мс", " ms"},
    {"Период между вспышками.", "Period between flashes."}};
// The period shown for a rate: 1000 / max(rate, 0.5) ms, rounded, halves away from zero.
double delayForRate(double hz);
// The row needs access of its own because the recipe holds a rate while the slider shows a period,
// so a longer delay means a smaller stored number. A rate of 8 shows as 125 ms; 30 gives 33.3 and
// shows as 33; 0.5 gives 2000, the top of the slider. A rate of 0 also shows as 2000, since the
// floor of 0.5 keeps the division away from zero. Rounding to whole milliseconds means the shown
// period does not give back the exact rate: 33 ms is about 30.3 flashes per second.
OverrideAccess strobeDelayAccess();

// The counterpart of vhsRow for GlitchAdvanced, with no unit argument because none of the six rows
// shows one. The help texts say what the numbers measure: Strobe Duty at its tick value 0.45 is a
// share of the period, so with a delay of 125 ms the frame is dark for about 56 ms. It has to stay
// constexpr for kGlitchOverrides.
constexpr OverrideEntry<app::GlitchAdvanced> glitchRow(
    Text2 title, std::optional<double> app::GlitchAdvanced::*key, double lo, double hi,
    double enable, int decimals, Text2 help) {
  // The empty braces hold the unit's place between decimals and help. Without them the help text
  // would fill the unit, because both are Text2 and members are filled by position.
  return {{title, lo, hi, enable, decimals, {}, help}, key};
}

// The seek shift has no row: a value a recipe brings is kept.
inline constexpr OverrideEntry<app::GlitchAdvanced> kGlitchOverrides[] = {
    glitchRow(same("Strobe Random"), &app::GlitchAdvanced::strobeRandom, 0, 1, 0.3, 2,
        {"0 — метроном, 1 — рваный ритм: фаза гуляет, вспышки пропадают.",
         "0 is a metronome, 1 is a ragged pulse: the phase drifts and flashes drop out."}),
    glitchRow(same("Strobe Duty"), &app::GlitchAdvanced::strobeDuty, 0.05, 0.9, 0.45, 2,
        {"Доля периода, которую кадр проводит в темноте.",
         "Fraction of the period the frame spends dark."}),
    glitchRow(same("Seek Bands"), &app::GlitchAdvanced::seekBands, 1, 4, 2, 0,
        {"Сколько полос перемотки ползёт по кадру.",
         "How many seek bands crawl through the frame."}),
    glitchRow(same("Seek Height"), &app::GlitchAdvanced::seekHeight, 0.03, 0.4, 0.18, 2,
        {"Высота полосы, доля кадра.", "Band height as a fraction of the frame."}),
    glitchRow(same("Seek Speed"), &app::GlitchAdvanced::seekSpeed, 0.05, 1.5, 0.35, 2,
        {"Скорость полосы, высот кадра в секунду.", "Band speed in frame heights per second."}),
    glitchRow(same("Seek Rainbow"), &app::GlitchAdvanced::seekRainbow, 0, 1, 0.7, 2,
        {"Сила радужной гребёнки внутри полосы.",
         "Strength of the rainbow comb inside the band."}),
};

}  // namespace kinoro::inspector
