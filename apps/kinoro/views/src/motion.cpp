// The interface's transitions: fixed ease-out durations and the Tween that runs them.

#include "kinoro/views/controls.h"

#include <QVariantAnimation>

namespace kinoro::views {

namespace {

// One flag for the whole process. It is read when a Tween starts, so changing it leaves a running
// animation as it is.
bool instantMotion = false;

}  // namespace

void Motion::setInstant(bool instant) { instantMotion = instant; }
bool Motion::instant() { return instantMotion; }
int Motion::duration(int ms) { return instantMotion ? 0 : ms; }

QEasingCurve Motion::easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

Tween::Tween(QObject* owner, int durationMs, double start, std::function<void(double)> step,
             std::function<void()> done)
    : anim_(new QVariantAnimation(owner)),
      durationMs_(durationMs),
      value_(start),
      target_(start),
      step_(std::move(step)),
      done_(std::move(done)) {
  anim_->setEasingCurve(Motion::easeOut());
  // The lambdas capture this, so a Tween must stay at one address while its animation exists.
  QObject::connect(anim_, &QVariantAnimation::valueChanged, anim_, [this](const QVariant& v) {
    value_ = v.toDouble();
    if (step_) step_(value_);
  });
  QObject::connect(anim_, &QAbstractAnimation::finished, anim_, [this] {
    // Lands on the exact target, whatever the last interpolated step left.
    value_ = target_;
    if (done_) done_();
  });
}

// The animation belongs to the owner, which outlives this member; it must not call back.
Tween::~Tween() { delete anim_; }

bool Tween::running() const { return anim_->state() == QAbstractAnimation::Running; }

void Tween::to(double target) {
  // A repeated call for the same target neither restarts a running animation nor reports done
  // again.
  if (target == target_ && (running() || value_ == target)) return;
  // Stopping early does not emit finished, so done_ is not called for the abandoned target.
  anim_->stop();
  target_ = target;
  const int ms = Motion::duration(durationMs_);
  if (ms == 0 || value_ == target) {
    value_ = target;
    if (step_) step_(value_);
    if (done_) done_();
    return;
  }
  anim_->setDuration(ms);
  // Starts from the value reached so far, so a change of target midway does not jump.
  anim_->setStartValue(value_);
  anim_->setEndValue(target);
  anim_->start();
}

}  // namespace kinoro::views
