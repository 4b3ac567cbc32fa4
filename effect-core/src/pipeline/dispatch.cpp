#include "dispatch.h"

#include <type_traits>
#include <variant>

#include "kinoro/finish/finish.h"

namespace kinoro::pipeline {

void run_module(ImageBuf& image, const recipe::Module& module, float amount,
                std::int64_t frame_index, float fps) {
  (void)frame_index;
  (void)fps;
  std::visit(
      [&](const auto& params) {
        using P = std::decay_t<decltype(params)>;
        if constexpr (std::is_same_v<P, finish::FinishParams>) {
          finish::apply_finish(image, params, amount);
        }
        // The camcorder, film, VHS, grain, glitch and overlay modules have no renderer in
        // this engine yet: they leave the frame as it is.
      },
      module.params);
}

}  // namespace kinoro::pipeline
