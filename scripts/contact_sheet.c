/* Renders every factory preset onto one picture through the engine's C interface and
 * writes each result as a binary PPM file, printing one line per preset:
 * file name, tab, preset name, tab, category.
 *
 *   contact_sheet <picture> <output folder> <frame index>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kinoro.h"

/* Each row of the preset index is cut in place into an id, a name and an optional category, and
   the id drives recipe, render and file name. Recipe and frame buffer live for one pass, while
   index and image last the whole loop. The first failure ends the run with status 1. */
static int fail(const char* what) {
  const char* e = kn_last_error();
  fprintf(stderr, "contact_sheet: %s: %s\n", what, e != NULL ? e : "unknown error");
  return 1;
}

static int write_ppm(const char* path, const FrameBuffer* buf) {
  const uint32_t w = kn_buffer_width(buf), h = kn_buffer_height(buf);
  const uint8_t* rgba = kn_buffer_data(buf);
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  fprintf(f, "P6\n%u %u\n255\n", w, h);
  /* Pixels are four bytes apart but P6 holds three, so the fourth is dropped: pixel 2 writes bytes
     8 to 10 and skips 11. */
  for (size_t i = 0; i < (size_t)w * h; ++i) fwrite(rgba + i * 4, 1, 3, f);
  return fclose(f) == 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: contact_sheet <picture> <output folder> <frame index>\n");
    return 2;
  }
  const long long frame = atoll(argv[3]);
  ImageBuf* image = kn_image_load_path(argv[1]);
  if (image == NULL) return fail(argv[1]);
  char* index = kn_preset_index();
  if (index == NULL) return fail("preset index");
  int n = 0, status = 0;
  /* strtok writes terminators into index, and line, name and category all point inside it, so it
     must outlive the loop. */
  for (char* line = strtok(index, "\n"); line != NULL && status == 0; line = strtok(NULL, "\n")) {
    char* name = strchr(line, '\t');
    /* A row without a tab is skipped and uses up no number. */
    if (name == NULL) continue;
    *name++ = '\0';
    char* category = strchr(name, '\t');
    if (category != NULL) *category++ = '\0';
    char* recipe = kn_recipe_from_preset(line, NULL);
    if (recipe == NULL) {
      status = fail(line);
      break;
    }
    FrameBuffer* out = kn_render_frame(image, recipe, 0, frame, 30.0f);
    kn_string_free(recipe);
    if (out == NULL) {
      status = fail(line);
      break;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%02d-%s.ppm", argv[2], n, line);
    if (!write_ppm(path, out)) {
      fprintf(stderr, "contact_sheet: cannot write %s\n", path);
      status = 1;
    }
    kn_buffer_free(out);
    printf("%02d-%s.ppm\t%s\t%s\n", n, line, name, category != NULL ? category : "");
    ++n;
  }
  kn_string_free(index);
  kn_image_free(image);
  return status;
}
