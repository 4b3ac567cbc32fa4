/* Exercises the engine's C interface through its public header and shared library only. */
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kinoro.h"

static int g_failures = 0;

#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);   \
      g_failures++;                                                              \
    }                                                                            \
  } while (0)

static void check_str(const char* got, const char* want, const char* file, int line) {
  if (got == NULL && want == NULL) return;
  if (got == NULL || want == NULL || strcmp(got, want) != 0) {
    fprintf(stderr, "%s:%d: got \"%s\", want \"%s\"\n", file, line, got ? got : "(NULL)",
            want ? want : "(NULL)");
    g_failures++;
  }
}
#define CHECK_STR(got, want) check_str((got), (want), __FILE__, __LINE__)
#define CHECK_ERR(want) CHECK_STR(kn_last_error(), (want))

static int starts_with(const char* s, const char* prefix) {
  return s != NULL && strncmp(s, prefix, strlen(prefix)) == 0;
}
#define CHECK_ERR_PREFIX(prefix)                                                      \
  do {                                                                                \
    if (!starts_with(kn_last_error(), (prefix))) {                                    \
      fprintf(stderr, "%s:%d: last error \"%s\" does not start with \"%s\"\n", __FILE__, \
              __LINE__, kn_last_error() ? kn_last_error() : "(NULL)", (prefix));     \
      g_failures++;                                                                   \
    }                                                                                 \
  } while (0)

/* ---- fixtures ---- */

static const char* const kNeutral = "{\"name\":\"t\"}";
static const char* const kFade = "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}}]}";
/* Event recipes are read as they stand, so each carries the three required keys. */
static const char* const kFadeEvent =
    "{\"schemaVersion\":1,\"id\":\"e\",\"name\":\"e\","
    "\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}}]}";
static const char* const kNotUtf8 = "{\"name\":\"\xff\"}";

/* A deterministic RGBA8 frame with varied values and alpha. */
static uint8_t* make_frame8(uint32_t w, uint32_t h, uint32_t stride, uint8_t pad) {
  uint8_t* p = malloc((size_t)stride * h);
  memset(p, pad, (size_t)stride * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p + (size_t)y * stride + (size_t)x * 4;
      px[0] = (uint8_t)(x * 37 + y * 11);
      px[1] = (uint8_t)(x * 5 + y * 53 + 7);
      px[2] = (uint8_t)(255 - x * 13 - y * 3);
      px[3] = (uint8_t)(128 + x * 9 + y);
    }
  }
  return p;
}

/* The same frame with R and B swapped. */
static uint8_t* swap_rb(const uint8_t* p, size_t len) {
  uint8_t* q = malloc(len);
  memcpy(q, p, len);
  for (size_t i = 0; i + 3 < len; i += 4) {
    q[i] = p[i + 2];
    q[i + 2] = p[i];
  }
  return q;
}

/* An 8 × 4 RGBA PNG holding make_frame8(8, 4, 32, 0). */
static const uint8_t kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb3,
    0xcd, 0x7e, 0xf0, 0x00, 0x00, 0x00, 0x8f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x01, 0x84,
    0x00, 0x7b, 0xff, 0x00, 0x00, 0x07, 0xff, 0x80, 0x25, 0x0c, 0xf2, 0x89, 0x4a, 0x11, 0xe5,
    0x92, 0x6f, 0x16, 0xd8, 0x9b, 0x94, 0x1b, 0xcb, 0xa4, 0xb9, 0x20, 0xbe, 0xad, 0xde, 0x25,
    0xb1, 0xb6, 0x03, 0x2a, 0xa4, 0xbf, 0x00, 0x0b, 0x3c, 0xfc, 0x81, 0x30, 0x41, 0xef, 0x8a,
    0x55, 0x46, 0xe2, 0x93, 0x7a, 0x4b, 0xd5, 0x9c, 0x9f, 0x50, 0xc8, 0xa5, 0xc4, 0x55, 0xbb,
    0xae, 0xe9, 0x5a, 0xae, 0xb7, 0x0e, 0x5f, 0xa1, 0xc0, 0x00, 0x16, 0x71, 0xf9, 0x82, 0x3b,
    0x76, 0xec, 0x8b, 0x60, 0x7b, 0xdf, 0x94, 0x85, 0x80, 0xd2, 0x9d, 0xaa, 0x85, 0xc5, 0xa6,
    0xcf, 0x8a, 0xb8, 0xaf, 0xf4, 0x8f, 0xab, 0xb8, 0x19, 0x94, 0x9e, 0xc1, 0x00, 0x21, 0xa6,
    0xf6, 0x83, 0x46, 0xab, 0xe9, 0x8c, 0x6b, 0xb0, 0xdc, 0x95, 0x90, 0xb5, 0xcf, 0x9e, 0xb5,
    0xba, 0xc2, 0xa7, 0xda, 0xbf, 0xb5, 0xb0, 0xff, 0xc4, 0xa8, 0xb9, 0x24, 0xc9, 0x9b, 0xc2,
    0x58, 0xf3, 0x49, 0x01, 0xaf, 0xa3, 0x5f, 0x7c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};

static char* temp_path(const char* name) {
  const char* dir = getenv("TMPDIR");
  if (dir == NULL || dir[0] == '\0') dir = "/tmp";
  char* path = malloc(512);
  snprintf(path, 512, "%s/kinoro_c_api_%ld_%s", dir, (long)getpid(), name);
  return path;
}

static uint8_t* read_file(const char* path, size_t* len) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t* bytes = malloc(n > 0 ? (size_t)n : 1);
  *len = fread(bytes, 1, (size_t)n, f);
  fclose(f);
  return bytes;
}

static ImageBuf* load_png(void) { return kn_image_load(kPng, sizeof kPng); }

/* kPng written to a temporary file; the caller removes the file and frees the path. */
static char* png_file(const char* name) {
  char* path = temp_path(name);
  FILE* f = fopen(path, "wb");
  CHECK(f != NULL);
  if (f != NULL) {
    fwrite(kPng, 1, sizeof kPng, f);
    fclose(f);
  }
  return path;
}

/* Renders a recipe onto the 8 × 4 frame in place and returns the bytes (caller frees). */
static uint8_t* render8(const char* recipe, int64_t frame, float fps) {
  uint8_t* p = make_frame8(8, 4, 32, 0);
  int32_t st = kn_process_frame_into(p, 0, p, 0, 8, 4, 0, recipe, frame, fps);
  CHECK(st == 0);
  return p;
}

static int same8(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 8 * 4 * 4) == 0; }

static int count_of(const char* s, const char* needle) {
  int n = 0;
  for (const char* p = s; p && (p = strstr(p, needle)) != NULL; p += strlen(needle)) ++n;
  return n;
}

/* ---- version, NULL handles, ownership ---- */

static void test_version_and_null_handles(void) {
  const char* v = kn_engine_version();
  CHECK_STR(v, "0.1.0");
  CHECK(kn_engine_version() == v);

  kn_string_free(NULL);
  kn_buffer_free(NULL);
  kn_image_free(NULL);
  kn_audio_free(NULL);
  CHECK(kn_buffer_data(NULL) == NULL);
  CHECK(kn_buffer_len(NULL) == 0);
  CHECK(kn_buffer_width(NULL) == 0);
  CHECK(kn_buffer_height(NULL) == 0);
  CHECK(kn_image_width(NULL) == 0);
  CHECK(kn_image_height(NULL) == 0);
  CHECK(kn_audio_is_neutral(NULL));
}

/* ---- the last-error slot ---- */

static void fail_once(void) {
  CHECK(kn_render(NULL, kNeutral, 0) == NULL);
  CHECK_ERR("изображение не загружено");
}

/* Each of these succeeds and must leave the slot empty. */
static void ok_audio_create(void) { kn_audio_free(kn_audio_create(kNeutral, 2, 48000.0f)); }
static void ok_audio_process(void) {
  KNAudio* a = kn_audio_create(kNeutral, 1, 48000.0f);
  float s[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  fail_once();
  CHECK(kn_audio_process(a, s, 4, 0) == 0);
  kn_audio_free(a);
}
static void ok_export(void) {
  ImageBuf* img = load_png();
  char* path = temp_path("ok.png");
  fail_once();
  CHECK(kn_export(img, kNeutral, path, 1, 0) == 0);
  remove(path);
  free(path);
  kn_image_free(img);
}
static void ok_factory(void) { kn_string_free(kn_factory_presets_json()); }
static void ok_gpu_name(void) { kn_string_free(kn_gpu_name()); }
static void ok_image_load(void) { kn_image_free(load_png()); }
static KN_BOOL never_cancelled(void* context) {
  (void)context;
  return 0;
}
/* Loads kPng from a file through `cancellable` or kn_image_load_path, after a failure. */
static void load_png_file(int cancellable) {
  char* path = png_file("load.png");
  fail_once();
  kn_image_free(cancellable ? kn_image_load_path_cancellable(path, never_cancelled, NULL)
                            : kn_image_load_path(path));
  remove(path);
  free(path);
}
static void ok_image_load_path(void) { load_png_file(0); }
static void ok_image_load_path_cancellable(void) { load_png_file(1); }
static void ok_neutral(void) { kn_string_free(kn_neutral_recipe_json()); }
static void ok_normalize(void) { kn_string_free(kn_normalize_recipe_json(kNeutral)); }
static void ok_index(void) { kn_string_free(kn_preset_index()); }
static void ok_process_frame(void) {
  uint8_t* p = make_frame8(8, 4, 32, 0);
  fail_once();
  kn_buffer_free(kn_process_frame(p, 8, 4, 0, 0, kNeutral, 0, 0, 30.0f));
  free(p);
}
static void ok_process_f32(void) {
  float px[8] = {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 1.0f};
  CHECK(kn_process_frame_f32_into(px, 0, px, 0, 2, 1, kNeutral, 0, 0, 30.0f) == 0);
}
static void ok_process_into(void) { free(render8(kNeutral, 0, 30.0f)); }
static void ok_add_overlay(void) {
  kn_string_free(kn_recipe_add_overlay(kNeutral, "osd-camette-1987"));
}
static void ok_from_preset(void) { kn_string_free(kn_recipe_from_preset("vhs-clean-sp", NULL)); }
static void ok_render(void) {
  ImageBuf* img = load_png();
  fail_once();
  kn_buffer_free(kn_render(img, kNeutral, 0));
  kn_image_free(img);
}
static void ok_render_frame(void) {
  ImageBuf* img = load_png();
  fail_once();
  kn_buffer_free(kn_render_frame(img, kNeutral, 0, 3, 25.0f));
  kn_image_free(img);
}

/* Each of these must leave the slot exactly as it was. `prepare` may make clearing calls
 * (it runs before the failure); `act` calls only the function under test. */
static ImageBuf* g_img;
static FrameBuffer* g_buf;
static KNAudio* g_audio;
static ImageBuf* g_tmp_img;
static FrameBuffer* g_tmp_buf;
static KNAudio* g_tmp_audio;
static char* g_tmp_text;
static void prep_none(void) {}
static void prep_audio(void) { g_tmp_audio = kn_audio_create(kNeutral, 1, 0.0f); }
static void prep_buffer(void) { g_tmp_buf = kn_render(g_img, kNeutral, 0); }
static void prep_image(void) { g_tmp_img = load_png(); }
static void prep_text(void) { g_tmp_text = kn_preset_index(); }
static void keep_audio_free(void) { kn_audio_free(g_tmp_audio); }
static void keep_audio_neutral(void) { CHECK(kn_audio_is_neutral(g_audio)); }
static void keep_buffer_data(void) { CHECK(kn_buffer_data(g_buf) != NULL); }
static void keep_buffer_free(void) { kn_buffer_free(g_tmp_buf); }
static void keep_buffer_height(void) { CHECK(kn_buffer_height(g_buf) == 4); }
static void keep_buffer_len(void) { CHECK(kn_buffer_len(g_buf) == 128); }
static void keep_buffer_width(void) { CHECK(kn_buffer_width(g_buf) == 8); }
static void keep_version(void) { (void)kn_engine_version(); }
static void keep_gpu_available(void) { (void)kn_gpu_available(); }
static void keep_image_free(void) { kn_image_free(g_tmp_img); }
static void keep_image_height(void) { CHECK(kn_image_height(g_img) == 4); }
static void keep_image_width(void) { CHECK(kn_image_width(g_img) == 8); }
static void keep_last_error(void) { (void)kn_last_error(); }
static void keep_set_gpu(void) { (void)kn_set_gpu(1); }
static void keep_set_max_threads(void) { CHECK(kn_set_max_threads(2) == 1); }
static void keep_string_free(void) { kn_string_free(g_tmp_text); }

struct Call {
  const char* name;
  void (*run)(void);
};

static void test_last_error_lifecycle(void) {
  const struct Call clearing[] = {
      {"kn_audio_create", ok_audio_create},
      {"kn_audio_process", ok_audio_process},
      {"kn_export", ok_export},
      {"kn_factory_presets_json", ok_factory},
      {"kn_gpu_name", ok_gpu_name},
      {"kn_image_load", ok_image_load},
      {"kn_image_load_path", ok_image_load_path},
      {"kn_image_load_path_cancellable", ok_image_load_path_cancellable},
      {"kn_neutral_recipe_json", ok_neutral},
      {"kn_normalize_recipe_json", ok_normalize},
      {"kn_preset_index", ok_index},
      {"kn_process_frame", ok_process_frame},
      {"kn_process_frame_f32_into", ok_process_f32},
      {"kn_process_frame_into", ok_process_into},
      {"kn_recipe_add_overlay", ok_add_overlay},
      {"kn_recipe_from_preset", ok_from_preset},
      {"kn_render", ok_render},
      {"kn_render_frame", ok_render_frame},
  };
  CHECK(sizeof clearing / sizeof clearing[0] == 18);
  for (size_t i = 0; i < sizeof clearing / sizeof clearing[0]; ++i) {
    fail_once();
    clearing[i].run();
    if (kn_last_error() != NULL) {
      fprintf(stderr, "%s left the last error \"%s\"\n", clearing[i].name, kn_last_error());
      g_failures++;
    }
  }

  g_img = load_png();
  g_buf = kn_render(g_img, kNeutral, 0);
  g_audio = kn_audio_create(kNeutral, 1, 48000.0f);
  const struct {
    const char* name;
    void (*prepare)(void);
    void (*act)(void);
  } keeping[] = {
      {"kn_audio_free", prep_audio, keep_audio_free},
      {"kn_audio_is_neutral", prep_none, keep_audio_neutral},
      {"kn_buffer_data", prep_none, keep_buffer_data},
      {"kn_buffer_free", prep_buffer, keep_buffer_free},
      {"kn_buffer_height", prep_none, keep_buffer_height},
      {"kn_buffer_len", prep_none, keep_buffer_len},
      {"kn_buffer_width", prep_none, keep_buffer_width},
      {"kn_engine_version", prep_none, keep_version},
      {"kn_gpu_available", prep_none, keep_gpu_available},
      {"kn_image_free", prep_image, keep_image_free},
      {"kn_image_height", prep_none, keep_image_height},
      {"kn_image_width", prep_none, keep_image_width},
      {"kn_last_error", prep_none, keep_last_error},
      {"kn_set_gpu", prep_none, keep_set_gpu},
      {"kn_set_max_threads", prep_none, keep_set_max_threads},
      {"kn_string_free", prep_text, keep_string_free},
  };
  CHECK(sizeof keeping / sizeof keeping[0] == 16);
  for (size_t i = 0; i < sizeof keeping / sizeof keeping[0]; ++i) {
    keeping[i].prepare();
    fail_once();
    const char* before = kn_last_error();
    keeping[i].act();
    if (kn_last_error() != before) {
      fprintf(stderr, "%s changed the last error\n", keeping[i].name);
      g_failures++;
    }
    CHECK_ERR("изображение не загружено");
  }
  kn_audio_free(g_audio);
  kn_buffer_free(g_buf);
  kn_image_free(g_img);
}

static void* thread_b(void* arg) {
  (void)arg;
  /* This thread has never failed: its slot is empty whatever the main thread did. */
  CHECK(kn_last_error() == NULL);
  CHECK(kn_recipe_from_preset("nope", NULL) == NULL);
  CHECK_ERR("нет пресета «nope»");
  return NULL;
}

static void test_last_error_per_thread(void) {
  fail_once();
  const char* mine = kn_last_error();
  CHECK(kn_last_error() == mine); /* two calls, same pointer */
  pthread_t t;
  CHECK(pthread_create(&t, NULL, thread_b, NULL) == 0);
  pthread_join(t, NULL);
  CHECK(kn_last_error() == mine);
  CHECK_ERR("изображение не загружено");
}

/* ---- argument checks ---- */

static void test_argument_messages(void) {
  ImageBuf* img = load_png();
  uint8_t* frame = make_frame8(8, 4, 32, 0);
  float fpx[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  char* path = temp_path("args.png");

  CHECK(kn_render(img, NULL, 0) == NULL);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_render(img, kNotUtf8, 0) == NULL);
  CHECK_ERR("рецепт: строка не в UTF-8");
  CHECK(kn_render_frame(img, NULL, 0, 0, 30.0f) == NULL);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_process_frame(frame, 8, 4, 0, 0, kNotUtf8, 0, 0, 30.0f) == NULL);
  CHECK_ERR("рецепт: строка не в UTF-8");
  CHECK(kn_process_frame_into(frame, 0, frame, 0, 8, 4, 0, NULL, 0, 30.0f) == 2);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_process_frame_f32_into(fpx, 0, fpx, 0, 1, 1, kNotUtf8, 0, 0, 30.0f) == 2);
  CHECK_ERR("рецепт: строка не в UTF-8");
  CHECK(kn_normalize_recipe_json(NULL) == NULL);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_audio_create(kNotUtf8, 1, 48000.0f) == NULL);
  CHECK_ERR("рецепт: строка не в UTF-8");
  CHECK(kn_image_load_path(NULL) == NULL);
  CHECK_ERR("путь: передан NULL");
  CHECK(kn_image_load_path("\xc3\x28.png") == NULL);
  CHECK_ERR("путь: строка не в UTF-8");
  CHECK(kn_image_load_path_cancellable(NULL, never_cancelled, NULL) == NULL);
  CHECK_ERR("путь: передан NULL");
  CHECK(kn_export(img, kNeutral, NULL, 1, 0) == 3);
  CHECK_ERR("путь экспорта: передан NULL");
  CHECK(kn_export(img, kNeutral, "\xed\xa0\x80.png", 1, 0) == 3); /* a surrogate */
  CHECK_ERR("путь экспорта: строка не в UTF-8");
  CHECK(kn_recipe_from_preset(NULL, NULL) == NULL);
  CHECK_ERR("имя пресета: передан NULL");
  CHECK(kn_recipe_from_preset("\xf5\x80\x80\x80", NULL) == NULL);
  CHECK_ERR("имя пресета: строка не в UTF-8");
  /* Both arguments are checked before the recipe is read. */
  CHECK(kn_recipe_add_overlay("{", NULL) == NULL);
  CHECK_ERR("имя разметки: передан NULL");
  CHECK(kn_recipe_add_overlay(NULL, NULL) == NULL);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_recipe_add_overlay(kNeutral, "\xc0\xaf") == NULL); /* overlong */
  CHECK_ERR("имя разметки: строка не в UTF-8");

  /* Unreadable recipes report the reader's text. */
  CHECK(kn_render(img, "[", 0) == NULL);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  CHECK(kn_normalize_recipe_json("{\"schemaVersion\":2}") == NULL);
  CHECK_ERR("версия схемы: пресет сделан в более новой версии (2 > 1)");
  CHECK(kn_normalize_recipe_json("5") == NULL);
  CHECK_ERR("не удалось разобрать пресет: ожидался объект");
  /* A message that would hold a NUL byte is stored as "ошибка". */
  CHECK(kn_normalize_recipe_json("{\"name\":\"t\",\"masterBlend\":\"a\\u0000b\"}") == NULL);
  CHECK_ERR("ошибка");

  free(path);
  free(frame);
  kn_image_free(img);
}

/* ---- loading and exporting ---- */

/* ---- a load that must not wait on a pipe ---- */

struct PipeLoad {
  const char* path;
  ImageBuf* image;
  char error[128];
  int done;
  pthread_mutex_t lock;
};

static void* load_on_thread(void* arg) {
  struct PipeLoad* job = arg;
  ImageBuf* image = kn_image_load_path(job->path);
  const char* e = kn_last_error();
  pthread_mutex_lock(&job->lock);
  job->image = image;
  snprintf(job->error, sizeof job->error, "%s", e ? e : "");
  job->done = 1;
  pthread_mutex_unlock(&job->lock);
  return NULL;
}

static int load_done(struct PipeLoad* job) {
  pthread_mutex_lock(&job->lock);
  const int done = job->done;
  pthread_mutex_unlock(&job->lock);
  return done;
}

/* Loads `path` on a thread; whether it returned within ten seconds (generous: a load that
   waits on the pipe never returns by itself). Past that the pipe gets a writer that closes
   at once, so the load reaches the pipe's end and the test goes on. */
static int load_returns_in_time(struct PipeLoad* job) {
  pthread_t t;
  pthread_mutex_init(&job->lock, NULL);
  job->done = 0;
  if (pthread_create(&t, NULL, load_on_thread, job) != 0) return 0;
  const struct timespec tick = {0, 10 * 1000 * 1000};
  int waited = 0;
  while (!load_done(job) && waited < 1000) {
    nanosleep(&tick, NULL);
    ++waited;
  }
  const int in_time = load_done(job);
  while (!load_done(job)) {
    const int fd = open(job->path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    nanosleep(&tick, NULL);
  }
  pthread_join(t, NULL);
  pthread_mutex_destroy(&job->lock);
  return in_time;
}

/* An APP1 Exif segment whose first directory says orientation 6 (big-endian TIFF). */
static const uint8_t kExifTurnClockwise[] = {
    0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M',  'M',
    0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

static void test_images_and_export(void) {
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CHECK(kn_image_load(NULL, 0) == NULL);
  CHECK_ERR("пустые данные изображения");
  CHECK(kn_image_load(junk, 0) == NULL);
  CHECK_ERR("пустые данные изображения");
  CHECK(kn_image_load(NULL, 9) == NULL);
  CHECK_ERR("пустые данные изображения");
  CHECK(kn_image_load(junk, sizeof junk) == NULL);
  CHECK_ERR_PREFIX("decode error: ");
  CHECK(kn_image_load_path("/nonexistent/kinoro/none.png") == NULL);
  CHECK_ERR_PREFIX("io error: ");

  ImageBuf* img = load_png();
  CHECK(img != NULL);
  CHECK(kn_image_width(img) == 8 && kn_image_height(img) == 4);

  /* The loaded picture holds the frame's bytes exactly. */
  FrameBuffer* b = kn_render(img, kNeutral, 0);
  uint8_t* frame = make_frame8(8, 4, 32, 0);
  CHECK(b != NULL && kn_buffer_len(b) == 128 && memcmp(kn_buffer_data(b), frame, 128) == 0);
  kn_buffer_free(b);

  /* Status codes in the order of the checks: the first fault wins. */
  char* png = temp_path("export.png");
  CHECK(kn_export(NULL, NULL, NULL, 9, 0) == 1);
  CHECK_ERR("изображение не загружено");
  CHECK(kn_export(img, NULL, NULL, 9, 0) == 2);
  CHECK_ERR("рецепт: передан NULL");
  CHECK(kn_export(img, kNeutral, NULL, 9, 0) == 3);
  CHECK(kn_export(img, "{", png, 7, 0) == 4);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  CHECK(kn_export(img, kNeutral, png, 3, 0) == 5);
  CHECK_ERR("неизвестный формат экспорта: 3");
  CHECK(kn_export(img, kNeutral, png, -1, 0) == 5);
  CHECK_ERR("неизвестный формат экспорта: -1");
  CHECK(kn_export(img, kNeutral, "/nonexistent/kinoro/out.png", 1, 0) == 6);
  CHECK_ERR("io error: No such file or directory");
  /* A destination that is not a regular file is refused and left as it is. */
  char* fifo = temp_path("pipe.png");
  CHECK(mkfifo(fifo, 0600) == 0);
  CHECK(kn_export(img, kNeutral, fifo, 1, 0) == 6);
  CHECK_ERR("io error: not a regular file");
  struct stat st;
  CHECK(stat(fifo, &st) == 0 && S_ISFIFO(st.st_mode));
  /* Nor is one read: a pipe named like a picture is refused at once. */
  struct PipeLoad job = {.path = fifo};
  CHECK(load_returns_in_time(&job));
  CHECK(job.image == NULL);
  CHECK_STR(job.error, "io error: not a regular file");
  kn_image_free(job.image);
  unlink(fifo);
  free(fifo);

  /* PNG 8 and 16 bits: written, read back to the same picture; the extension is ignored. */
  const int formats[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    CHECK(kn_export(img, kNeutral, png, formats[i], 0) == 0);
    CHECK(kn_last_error() == NULL);
    ImageBuf* back = kn_image_load_path(png);
    CHECK(back != NULL);
    FrameBuffer* bb = kn_render(back, kNeutral, 0);
    CHECK(bb != NULL && memcmp(kn_buffer_data(bb), frame, 128) == 0);
    kn_buffer_free(bb);
    kn_image_free(back);
  }
  /* JPEG quality: 0 is taken as 1 and 255 as 100, so each pair writes the same file. */
  char* jpg_a = temp_path("a.jpg");
  char* jpg_b = temp_path("b.jpg");
  const uint8_t pairs[2][2] = {{0, 1}, {255, 100}};
  size_t sizes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    CHECK(kn_export(img, kFade, jpg_a, 0, pairs[i][0]) == 0);
    CHECK(kn_export(img, kFade, jpg_b, 0, pairs[i][1]) == 0);
    size_t la = 0, lb = 0;
    uint8_t* a = read_file(jpg_a, &la);
    uint8_t* bb = read_file(jpg_b, &lb);
    CHECK(a != NULL && bb != NULL && la == lb && memcmp(a, bb, la) == 0);
    CHECK(la > 2 && a[0] == 0xFF && a[1] == 0xD8);
    sizes[i] = la;
    free(a);
    free(bb);
  }
  CHECK(sizes[0] < sizes[1]);
  /* A JPEG whose Exif orientation says to turn it a quarter clockwise loads upright, its
     width and height swapped; saved again, it has no orientation left to apply twice. */
  {
    CHECK(kn_export(img, kNeutral, jpg_a, 0, 100) == 0);
    size_t len = 0;
    uint8_t* plain = read_file(jpg_a, &len);
    FILE* f = fopen(jpg_b, "wb");
    CHECK(plain != NULL && f != NULL);
    if (plain != NULL && f != NULL) {
      fwrite(plain, 1, 2, f);
      fwrite(kExifTurnClockwise, 1, sizeof kExifTurnClockwise, f);
      fwrite(plain + 2, 1, len - 2, f);
    }
    if (f != NULL) fclose(f);
    free(plain);
    ImageBuf* upright = kn_image_load_path(jpg_b);
    CHECK(upright != NULL && kn_image_width(upright) == 4 && kn_image_height(upright) == 8);
    CHECK(kn_export(upright, kNeutral, jpg_a, 0, 100) == 0);
    ImageBuf* again = kn_image_load_path(jpg_a);
    CHECK(again != NULL && kn_image_width(again) == 4 && kn_image_height(again) == 8);
    kn_image_free(again);
    kn_image_free(upright);
  }
  remove(jpg_a);
  remove(jpg_b);
  remove(png);
  free(jpg_a);
  free(jpg_b);
  free(png);
  free(frame);
  kn_image_free(img);
}

/* ---- a load its caller cancels ---- */

/* Answers "stop" from its `stop_at`-th question on, and counts the questions. */
struct Questions {
  int asked;
  int stop_at;
};

static KN_BOOL cancelled_at(void* context) {
  struct Questions* q = context;
  return ++q->asked >= q->stop_at;
}

static void test_cancelled_load(void) {
  char* path = png_file("cancel.png");
  /* The 8 × 4 picture: asked once before each of its 4 rows. Stopped before row 3, the load
     fails at once; never stopped, it loads the whole picture; no question, the same. */
  struct Questions stopped = {0, 3};
  CHECK(kn_image_load_path_cancellable(path, cancelled_at, &stopped) == NULL);
  CHECK_ERR("загрузка отменена");
  CHECK(stopped.asked == 3);
  struct Questions never = {0, 1000};
  ImageBuf* whole = kn_image_load_path_cancellable(path, cancelled_at, &never);
  CHECK(whole != NULL && kn_last_error() == NULL);
  CHECK(never.asked == 4);
  ImageBuf* plain = kn_image_load_path_cancellable(path, NULL, NULL);
  CHECK(plain != NULL && kn_image_width(plain) == 8 && kn_image_height(plain) == 4);
  kn_image_free(plain);
  kn_image_free(whole);
  /* A file that does not load says why, whatever the caller would answer. */
  struct Questions unasked = {0, 1000};
  CHECK(kn_image_load_path_cancellable("/nonexistent/kinoro/none.png", cancelled_at, &unasked) ==
        NULL);
  CHECK_ERR_PREFIX("io error: ");
  remove(path);
  free(path);
}

/* ---- rendering, downscaling, frame calls ---- */

static void test_render_sizes(void) {
  ImageBuf* img = load_png();
  const struct {
    uint32_t max_side, w, h;
  } cases[] = {{0, 8, 4}, {8, 8, 4}, {100, 8, 4}, {4, 4, 2}, {2, 2, 1}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    FrameBuffer* b = kn_render(img, kFade, cases[i].max_side);
    CHECK(b != NULL);
    CHECK(kn_buffer_width(b) == cases[i].w && kn_buffer_height(b) == cases[i].h);
    CHECK(kn_buffer_len(b) == (size_t)cases[i].w * cases[i].h * 4);
    kn_buffer_free(b);
    uint8_t* frame = make_frame8(8, 4, 32, 0);
    b = kn_process_frame(frame, 8, 4, 0, 0, kFade, 0, cases[i].max_side, 30.0f);
    CHECK(b != NULL && kn_buffer_width(b) == cases[i].w && kn_buffer_height(b) == cases[i].h);
    kn_buffer_free(b);
    free(frame);
  }
  /* The handle is only read: the same render twice gives the same bytes. */
  FrameBuffer* a = kn_render_frame(img, kFade, 0, 7, 24.0f);
  FrameBuffer* b = kn_render_frame(img, kFade, 0, 7, 24.0f);
  CHECK(memcmp(kn_buffer_data(a), kn_buffer_data(b), 128) == 0);
  kn_buffer_free(a);
  kn_buffer_free(b);
  kn_image_free(img);
}

static void test_process_frame(void) {
  uint8_t* rgba = make_frame8(8, 4, 32, 0);
  uint8_t* bgra = swap_rb(rgba, 128);
  uint8_t* padded = make_frame8(8, 4, 48, 0xEE);

  CHECK(kn_process_frame(NULL, 8, 4, 0, 0, kNeutral, 0, 0, 30.0f) == NULL);
  CHECK_ERR("пустой буфер кадра");
  CHECK(kn_process_frame(rgba, 0, 4, 0, 0, kNeutral, 0, 0, 30.0f) == NULL);
  CHECK_ERR("пустой буфер кадра");
  CHECK(kn_process_frame(rgba, 8, 0, 0, 0, NULL, 0, 0, 30.0f) == NULL);
  CHECK_ERR("пустой буфер кадра");
  CHECK(kn_process_frame(rgba, 8, 4, 0, 0, "{", 0, 0, 30.0f) == NULL);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  CHECK(kn_process_frame(rgba, 2, 1, 4, 0, kNeutral, 0, 0, 30.0f) == NULL);
  CHECK_ERR("decode error: шаг строки 4 меньше ширины 8");

  /* Stride 0 and a padded stride read the same picture; BGRA comes back as RGBA. */
  const char* recipes[] = {kNeutral, kFade};
  for (int r = 0; r < 2; ++r) {
    FrameBuffer* a = kn_process_frame(rgba, 8, 4, 0, 0, recipes[r], 0, 0, 30.0f);
    FrameBuffer* p = kn_process_frame(padded, 8, 4, 48, 0, recipes[r], 0, 0, 30.0f);
    FrameBuffer* s = kn_process_frame(bgra, 8, 4, 32, 1, recipes[r], 0, 0, 30.0f);
    CHECK(a && p && s);
    CHECK(memcmp(kn_buffer_data(a), kn_buffer_data(p), 128) == 0);
    CHECK(memcmp(kn_buffer_data(a), kn_buffer_data(s), 128) == 0);
    if (r == 0) CHECK(memcmp(kn_buffer_data(a), rgba, 128) == 0);
    if (r == 1) CHECK(memcmp(kn_buffer_data(a), rgba, 128) != 0);
    kn_buffer_free(a);
    kn_buffer_free(p);
    kn_buffer_free(s);
  }
  /* Every byte value comes back unchanged from a full render of a neutral recipe, so the
   * in-place call may copy such frames instead of rendering them. */
  uint8_t all[256 * 4];
  for (int i = 0; i < 256 * 4; ++i) all[i] = (uint8_t)(i / 4 + (i % 4) * 64);
  FrameBuffer* same = kn_process_frame(all, 256, 1, 0, 0, kNeutral, 0, 0, 30.0f);
  CHECK(same != NULL && memcmp(kn_buffer_data(same), all, sizeof all) == 0);
  kn_buffer_free(same);
  free(rgba);
  free(bgra);
  free(padded);
}

static void test_process_frame_into(void) {
  uint8_t* rgba = make_frame8(8, 4, 32, 0);
  uint8_t dst[8 * 4 * 4 + 64];

  /* Status codes, first fault first; a failed call never writes the destination. */
  memset(dst, 0xAB, sizeof dst);
  CHECK(kn_process_frame_into(NULL, 0, dst, 0, 8, 4, 0, NULL, 0, 30.0f) == 1);
  CHECK_ERR("пустой буфер кадра");
  CHECK(kn_process_frame_into(rgba, 0, NULL, 0, 8, 4, 0, kNeutral, 0, 30.0f) == 1);
  CHECK(kn_process_frame_into(rgba, 0, dst, 0, 0, 4, 0, kNeutral, 0, 30.0f) == 1);
  CHECK(kn_process_frame_into(rgba, 0, dst, 0, 8, 4, 0, NULL, 0, 30.0f) == 2);
  CHECK(kn_process_frame_into(rgba, 0, dst, 0, 8, 4, 0, "{\"name\":\"t\",\"masterMix\":\"x\"}", 0, 30.0f) == 3);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  CHECK(kn_process_frame_into(rgba, 16, dst, 0, 8, 4, 0, kFade, 0, 30.0f) == 4);
  CHECK_ERR("decode error: шаг строки 16 меньше ширины 32");
  /* A destination stride below the row would make rows overlap: refused before rendering,
   * for a neutral recipe too. */
  CHECK(kn_process_frame_into(rgba, 0, dst, 31, 8, 4, 0, kFade, 0, 30.0f) == 4);
  CHECK_ERR("шаг строки меньше ширины кадра");
  CHECK(kn_process_frame_into(rgba, 0, dst, 4, 8, 4, 0, kNeutral, 0, 30.0f) == 4);
  CHECK_ERR("шаг строки меньше ширины кадра");
  for (size_t i = 0; i < sizeof dst; ++i) CHECK(dst[i] == 0xAB);

  /* A neutral recipe gives byte-identical RGBA and BGRA frames, in place or not, with
   * padding left alone. */
  for (int32_t format = 0; format <= 1; ++format) {
    uint8_t* in = format == 1 ? swap_rb(rgba, 128) : make_frame8(8, 4, 32, 0);
    memset(dst, 0xAB, sizeof dst);
    CHECK(kn_process_frame_into(in, 0, dst, 40, 8, 4, format, kNeutral, 5, 30.0f) == 0);
    for (int y = 0; y < 4; ++y) {
      CHECK(memcmp(dst + y * 40, in + y * 32, 32) == 0);
      if (y < 3) CHECK(dst[y * 40 + 32] == 0xAB && dst[y * 40 + 39] == 0xAB);
    }
    uint8_t copy[128];
    memcpy(copy, in, 128);
    CHECK(kn_process_frame_into(in, 0, in, 0, 8, 4, format, kNeutral, 0, 30.0f) == 0);
    CHECK(memcmp(copy, in, 128) == 0);
    free(in);
  }

  /* An effect on BGRA writes BGRA: the same bytes as on RGBA with R and B swapped. */
  uint8_t* out_rgba = render8(kFade, 0, 30.0f);
  /* In place or into a new buffer, the same picture; frames of other sizes in between
   * (whose storage the calls may reuse) change nothing. */
  FrameBuffer* fresh = kn_process_frame(rgba, 8, 4, 0, 0, kFade, 0, 0, 30.0f);
  CHECK(fresh != NULL && memcmp(kn_buffer_data(fresh), out_rgba, 128) == 0);
  kn_buffer_free(fresh);
  uint8_t small[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  CHECK(kn_process_frame_into(small, 0, small, 0, 2, 2, 0, kFade, 0, 30.0f) == 0);
  uint8_t* big = make_frame8(64, 64, 256, 0);
  CHECK(kn_process_frame_into(big, 0, big, 0, 64, 64, 0, kFade, 0, 30.0f) == 0);
  free(big);
  uint8_t* again = render8(kFade, 0, 30.0f);
  CHECK(same8(again, out_rgba));
  free(again);
  uint8_t* in_bgra = swap_rb(rgba, 128);
  CHECK(kn_process_frame_into(in_bgra, 0, in_bgra, 0, 8, 4, 1, kFade, 0, 30.0f) == 0);
  uint8_t* back = swap_rb(in_bgra, 128);
  CHECK(same8(back, out_rgba));
  CHECK(!same8(out_rgba, rgba));
  /* Alpha is the frame's. */
  for (int i = 3; i < 128; i += 4) CHECK(out_rgba[i] == rgba[i]);
  free(back);
  free(in_bgra);
  free(out_rgba);
  free(rgba);
}

static void test_process_f32(void) {
  /* 2 × 3 frame with 3 floats of padding per row (stride 11). */
  enum { W = 2, H = 3, S = 11 };
  float src[S * H], dst[S * H];
  for (int i = 0; i < S * H; ++i) src[i] = (float)(i % 7) * 0.125f + 0.05f;
  for (int y = 0; y < H; ++y) src[y * S + 3] = src[y * S + 7] = 1.0f;

  CHECK(kn_process_frame_f32_into(NULL, S, dst, S, W, H, kNeutral, 0, 0, 30.0f) == 1);
  CHECK_ERR("пустой буфер кадра");
  CHECK(kn_process_frame_f32_into(src, S, dst, S, W, 0, kNeutral, 0, 0, 30.0f) == 1);
  CHECK(kn_process_frame_f32_into(src, S, dst, S, W, H, NULL, 0, 0, 30.0f) == 2);
  CHECK(kn_process_frame_f32_into(src, S, dst, S, W, H, "{", 0, 0, 30.0f) == 3);
  for (int i = 0; i < S * H; ++i) dst[i] = -7.0f;
  CHECK(kn_process_frame_f32_into(src, W * 4 - 1, dst, S, W, H, kNeutral, 0, 0, 30.0f) == 4);
  CHECK_ERR("шаг строки меньше ширины кадра");
  CHECK(kn_process_frame_f32_into(src, S, dst, W * 4 - 1, W, H, kNeutral, 0, 0, 30.0f) == 4);
  for (int i = 0; i < S * H; ++i) CHECK(dst[i] == -7.0f);

  /* Neutral recipe, top-down or bottom-up: the picture comes back unchanged; the padding
   * of the destination is not touched. */
  for (uint32_t flags = 0; flags <= 1; ++flags) {
    for (int i = 0; i < S * H; ++i) dst[i] = -7.0f;
    CHECK(kn_process_frame_f32_into(src, S, dst, S, W, H, kNeutral, 0, flags, 30.0f) == 0);
    for (int y = 0; y < H; ++y) {
      CHECK(memcmp(dst + y * S, src + y * S, W * 4 * sizeof(float)) == 0);
      for (int k = W * 4; k < S; ++k) CHECK(dst[y * S + k] == -7.0f);
    }
  }
  /* Bottom-up: memory row 0 is the picture's bottom row, for source and destination.
   * With a vignette (which depends on the row), rendering the frame bottom-up equals
   * rendering its row-reversed copy top-down, rows reversed back. */
  const char* vignette =
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"vignette\":1.0,"
      "\"vignetteRadius\":0.0}}]}";
  float flipped[S * H], up[S * H], down[S * H];
  for (int y = 0; y < H; ++y) memcpy(flipped + y * S, src + (H - 1 - y) * S, S * sizeof(float));
  CHECK(kn_process_frame_f32_into(src, S, up, S, W, H, vignette, 0, 1, 30.0f) == 0);
  CHECK(kn_process_frame_f32_into(flipped, S, down, S, W, H, vignette, 0, 0, 30.0f) == 0);
  for (int y = 0; y < H; ++y) {
    CHECK(memcmp(up + y * S, down + (H - 1 - y) * S, W * 4 * sizeof(float)) == 0);
  }
  CHECK(memcmp(up, src, W * 4 * sizeof(float)) != 0);

  /* Premultiplied: (0.2, 0.1, 0.05, 0.5) is taken as (0.4, 0.2, 0.1); saturation 0 greys
   * it at that colour's luminance, and the result is multiplied by alpha again. */
  float pm[8] = {0.2f, 0.1f, 0.05f, 0.5f, 0.3f, 0.2f, 0.1f, 0.00005f};
  const char* grey_out = "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"saturation\":0.0}}]}";
  CHECK(kn_process_frame_f32_into(pm, 0, pm, 0, 2, 1, grey_out, 0, 2, 30.0f) == 0);
  const float l = (0.4f * 0.299f + 0.2f * 0.587f) + 0.1f * 0.114f;
  CHECK(fabsf(pm[0] - l * 0.5f) < 1e-5f && fabsf(pm[1] - l * 0.5f) < 1e-5f);
  CHECK(pm[3] == 0.5f);
  CHECK(pm[7] == 0.00005f);
  /* Pixels at (almost) zero alpha — premultiplied glow — pass a neutral recipe bit for bit. */
  float glow[8] = {0.5f, 0.4f, 0.3f, 0.0f, 0.3f, 0.2f, 0.1f, 0.0001f};
  const float glow_in[8] = {0.5f, 0.4f, 0.3f, 0.0f, 0.3f, 0.2f, 0.1f, 0.0001f};
  CHECK(kn_process_frame_f32_into(glow, 0, glow, 0, 2, 1, kNeutral, 0, 3, 30.0f) == 0);
  CHECK(memcmp(glow, glow_in, sizeof glow) == 0);
  /* Values outside 0..1 are not clamped. */
  float wide[4] = {1.5f, -0.25f, 2.0f, 1.0f};
  CHECK(kn_process_frame_f32_into(wide, 0, wide, 0, 1, 1, kNeutral, 0, 0, 30.0f) == 0);
  CHECK(wide[0] == 1.5f && wide[1] == -0.25f && wide[2] == 2.0f);
}

/* ---- what the pipeline does, seen through the frame calls ---- */

static void test_time_windows_and_rates(void) {
  uint8_t* rgba = make_frame8(8, 4, 32, 0);
  const char* windowed =
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}}],"
      "\"timeWindow\":{\"start\":1.0,\"end\":3.0,\"fadeIn\":0.0,\"fadeOut\":0.0}}";
  uint8_t* full = render8(kFade, 0, 30.0f);
  const struct {
    int64_t frame;
    float fps;
    int inside;
  } cases[] = {
      {0, 30.0f, 0},      {45, 30.0f, 1},      {45, 0.0f, 1},  {45, -5.0f, 1},
      {45, NAN, 1},       {45, INFINITY, 1},   {45, 0.1f, 1},  {45, 0.11f, 0},
      {100, 30.0f, 0},    {2, 1.0f, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    uint8_t* out = render8(windowed, cases[i].frame, cases[i].fps);
    if (!same8(out, cases[i].inside ? full : rgba)) {
      fprintf(stderr, "time window case %zu: wrong picture\n", i);
      g_failures++;
    }
    free(out);
  }
  /* kn_render_frame applies the same rule; kn_render renders frame 0. */
  ImageBuf* img = load_png();
  FrameBuffer* b = kn_render_frame(img, windowed, 0, 45, NAN);
  FrameBuffer* b_full = kn_render(img, kFade, 0);
  CHECK(b && b_full && memcmp(kn_buffer_data(b), kn_buffer_data(b_full), 128) == 0);
  kn_buffer_free(b_full);
  kn_buffer_free(b);
  b = kn_render(img, windowed, 0);
  CHECK(b && memcmp(kn_buffer_data(b), rgba, 128) == 0);
  kn_buffer_free(b);
  kn_image_free(img);
  /* An infinite mix in a closed window (0 × infinity) leaves the picture alone. */
  uint8_t* inf = render8(
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}}],\"masterMix\":1e39,"
      "\"timeWindow\":{\"start\":1.0,\"end\":3.0}}",
      0, 30.0f);
  CHECK(same8(inf, rgba));
  free(inf);
  free(full);
  free(rgba);
}

static void test_fill_blend_solo_finish_events(void) {
  uint8_t* rgba = make_frame8(8, 4, 32, 0);

  /* Fill: an amount of 2.5 replaces the colour entirely and keeps alpha. */
  uint8_t* red = render8("{\"name\":\"t\",\"fill\":{\"color\":[1.0,0.0,0.0],\"amount\":2.5}}", 0, 30.0f);
  for (int i = 0; i < 128; i += 4) {
    CHECK(red[i] == 255 && red[i + 1] == 0 && red[i + 2] == 0 && red[i + 3] == rgba[i + 3]);
  }
  free(red);

  /* Blends whose value is the reference itself leave the frame unchanged. */
  const char* identity[] = {
      "{\"name\":\"t\",\"fill\":{\"color\":[0,0,0],\"amount\":1.0},\"masterBlend\":\"screen\"}",
      "{\"name\":\"t\",\"fill\":{\"color\":[0,0,0],\"amount\":1.0},\"masterBlend\":\"add\"}",
      "{\"name\":\"t\",\"fill\":{\"color\":[1,1,1],\"amount\":1.0},\"masterBlend\":\"multiply\"}",
      "{\"name\":\"t\",\"fill\":{\"color\":[0,0,0],\"amount\":1.0},\"masterBlend\":\"lighten\"}",
      "{\"name\":\"t\",\"fill\":{\"color\":[1,1,1],\"amount\":1.0},\"masterMix\":0.0}",
  };
  for (size_t i = 0; i < sizeof identity / sizeof identity[0]; ++i) {
    uint8_t* out = render8(identity[i], 0, 30.0f);
    if (!same8(out, rgba)) {
      fprintf(stderr, "blend case %zu changed the frame\n", i);
      g_failures++;
    }
    free(out);
  }
  /* Normal at half mix toward black halves every colour; lighten toward white is white. */
  uint8_t* half =
      render8("{\"name\":\"t\",\"fill\":{\"color\":[0,0,0],\"amount\":1.0},\"masterMix\":0.5}", 0, 30.0f);
  uint8_t* white = render8(
      "{\"name\":\"t\",\"fill\":{\"color\":[1,1,1],\"amount\":1.0},\"masterBlend\":\"lighten\"}", 0, 30.0f);
  for (int i = 0; i < 128; ++i) {
    if (i % 4 == 3) {
      CHECK(half[i] == rgba[i] && white[i] == rgba[i]);
      continue;
    }
    CHECK(abs(2 * half[i] - rgba[i]) <= 1);
    CHECK(white[i] == 255);
  }
  free(half);
  free(white);

  /* Solo: of two enabled modules only the solo one runs; a disabled solo module does not
   * switch solo mode on. */
  uint8_t* sat_only = render8(
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"saturation\":0.0}}]}", 0, 30.0f);
  uint8_t* solo = render8(
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}},"
      "{\"type\":\"finish\",\"params\":{\"saturation\":0.0},\"solo\":true}]}",
      0, 30.0f);
  uint8_t* both = render8(
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}},"
      "{\"type\":\"finish\",\"params\":{\"saturation\":0.0},\"solo\":true,\"enabled\":false}]}",
      0, 30.0f);
  uint8_t* fade = render8(kFade, 0, 30.0f);
  CHECK(same8(solo, sat_only));
  CHECK(same8(both, fade));
  CHECK(!same8(sat_only, fade));

  /* Finish: a full fade lifts black to 0.13 (byte 33); grey keeps R = G = B. */
  uint8_t black[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  CHECK(kn_process_frame_into(black, 0, black, 0, 2, 2, 0, kFade, 0, 30.0f) == 0);
  for (int i = 0; i < 16; i += 4) CHECK(black[i] == 33 && black[i + 1] == 33 && black[i + 3] == 255);
  for (int i = 0; i < 128; i += 4) CHECK(sat_only[i] == sat_only[i + 1] && sat_only[i] == sat_only[i + 2]);

  /* Events layer on the result in order; events of events never run. */
  char events[1024];
  snprintf(events, sizeof events, "{\"name\":\"t\",\"events\":[%s]}", kFadeEvent);
  uint8_t* ev = render8(events, 0, 30.0f);
  CHECK(same8(ev, fade));
  snprintf(events, sizeof events,
           "{\"name\":\"t\",\"events\":[{\"schemaVersion\":1,\"id\":\"o\",\"name\":\"o\","
           "\"events\":[%s]}]}",
           kFadeEvent);
  uint8_t* nested = render8(events, 0, 30.0f);
  CHECK(same8(nested, rgba));
  snprintf(events, sizeof events,
           "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"saturation\":0.0}}],"
           "\"events\":[%s]}",
           kFadeEvent);
  uint8_t* chain = render8(events, 0, 30.0f);
  const char* both_modules =
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"saturation\":0.0}}],"
      "\"events\":[{\"schemaVersion\":1,\"id\":\"e\",\"name\":\"e\","
      "\"modules\":[{\"type\":\"finish\",\"params\":{\"fade\":1.0}}],"
      "\"events\":[{\"schemaVersion\":1,\"id\":\"r\",\"name\":\"r\","
      "\"fill\":{\"color\":[1,0,0],\"amount\":1.0}}]}]}";
  uint8_t* chain_nested = render8(both_modules, 0, 30.0f);
  CHECK(same8(chain, chain_nested));
  CHECK(!same8(chain, fade) && !same8(chain, sat_only));
  free(ev);
  free(nested);
  free(chain);
  free(chain_nested);
  free(sat_only);
  free(solo);
  free(both);
  free(fade);
  free(rgba);
}

/* ---- presets and recipe texts ---- */

static void test_preset_texts(void) {
  char* index = kn_preset_index();
  CHECK(index != NULL && kn_last_error() == NULL);
  CHECK(count_of(index, "\n") == 45);
  CHECK(starts_with(index, "vhs-clean-sp\tVHS Clean SP\tvhs\n"));
  CHECK(index[strlen(index) - 1] != '\n');
  /* Every line is id, tab, name, tab, a category word. */
  const char* words[] = {"vhs", "camcorder", "broadcast", "film", "glitch", "overlay", "generator"};
  int lines = 0;
  for (char* line = index; line && *line; ++lines) {
    char* end = strchr(line, '\n');
    size_t len = end ? (size_t)(end - line) : strlen(line);
    char* tab2 = NULL;
    for (size_t i = 0; i < len; ++i) if (line[i] == '\t') tab2 = line + i;
    CHECK(tab2 != NULL && count_of(line, "\t") >= 2);
    int known = 0;
    for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w) {
      if (tab2 && (size_t)(line + len - tab2 - 1) == strlen(words[w]) &&
          strncmp(tab2 + 1, words[w], strlen(words[w])) == 0) known = 1;
    }
    CHECK(known);
    line = end ? end + 1 : NULL;
  }
  CHECK(lines == 46);
  kn_string_free(index);

  char* all = kn_factory_presets_json();
  CHECK(all != NULL && starts_with(all, "[{\"schemaVersion\":1,\"id\":\"vhs-clean-sp\""));
  CHECK(strchr(all, '\n') == NULL && all[strlen(all) - 1] == ']');
  CHECK(count_of(all, "\"schemaVersion\":1,\"id\":") == 46);
  kn_string_free(all);

  char* neutral = kn_neutral_recipe_json();
  CHECK(neutral != NULL && strstr(neutral, "\n  \"id\": \"original\",\n") != NULL);
  CHECK(strstr(neutral, "\"name\": \"Original\"") != NULL);
  char* again = kn_normalize_recipe_json(neutral);
  CHECK_STR(again, neutral);
  kn_string_free(again);
  /* The normal form of an older document, with defaults filled in. */
  char* norm = kn_normalize_recipe_json("{\"name\":\"Plain\"}");
  CHECK(norm != NULL && strstr(norm, "\"schemaVersion\": 1") && strstr(norm, "\"name\": \"Plain\""));
  kn_string_free(norm);
  kn_string_free(neutral);
}

/* kn_recipe_from_preset(id, edits) must give the same text as (id, same_as). */
static void check_edit(const char* id, const char* edits, const char* same_as, int line) {
  char* a = kn_recipe_from_preset(id, edits);
  char* b = kn_recipe_from_preset(id, same_as);
  if (a == NULL || b == NULL || strcmp(a, b) != 0) {
    fprintf(stderr, "%s:%d: edits %s differ from %s (%s)\n", __FILE__, line, edits,
            same_as ? same_as : "(NULL)", kn_last_error() ? kn_last_error() : "");
    g_failures++;
  }
  kn_string_free(a);
  kn_string_free(b);
}
#define CHECK_EDIT(id, edits, same_as) check_edit((id), (edits), (same_as), __LINE__)

static void test_recipe_from_preset(void) {
  char* neutral = kn_neutral_recipe_json();
  char* original = kn_recipe_from_preset("original", NULL);
  char* empty = kn_recipe_from_preset("", NULL);
  CHECK_STR(original, neutral);
  CHECK_STR(empty, neutral);
  kn_string_free(original);
  kn_string_free(empty);
  CHECK(kn_recipe_from_preset("Original", NULL) == NULL);
  CHECK_ERR("нет пресета «Original»");

  /* Without edits: the preset's normal form. */
  char* plain = kn_recipe_from_preset("vhs-clean-sp", NULL);
  CHECK(plain != NULL && strstr(plain, "\"id\": \"vhs-clean-sp\""));
  const char* no_edits[] = {"   ", "\t\r\n", "\xe3\x80\x80", "\xff\xfe", "", "[1]", "5",
                            "{\"other\":{\"masterMix\":0.1}}"};
  for (size_t i = 0; i < sizeof no_edits / sizeof no_edits[0]; ++i) {
    char* t = kn_recipe_from_preset("vhs-clean-sp", no_edits[i]);
    CHECK_STR(t, plain);
    CHECK(kn_last_error() == NULL);
    kn_string_free(t);
  }
  kn_string_free(plain);
  CHECK(kn_recipe_from_preset("vhs-clean-sp", "{") == NULL);
  CHECK_ERR_PREFIX("правки не читаются: ");
  CHECK(kn_recipe_from_preset("vhs-clean-sp", "{} x") == NULL);
  CHECK_ERR_PREFIX("правки не читаются: ");
  CHECK(kn_recipe_from_preset("original", "{\"set\":{\"masterMix\":\"x\"}}") == NULL);
  CHECK_ERR_PREFIX("рецепт с правками не собрался: не удалось разобрать пресет: ");

  /* trim limits the sum to 0..1, mul multiplies, set replaces. */
  const char* vhs09 = "{\"set\":{\"modules\":[{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.9}}}]},";
  char edits[512], same[512];
  snprintf(edits, sizeof edits, "%s\"trim\":{\"modules\":{\"vhs\":{\"macro\":{\"noise\":0.3}}}}}", vhs09);
  CHECK_EDIT("original", edits,
             "{\"set\":{\"modules\":[{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":1.0}}}]}}");
  snprintf(edits, sizeof edits, "%s\"trim\":{\"modules\":{\"vhs\":{\"macro\":{\"noise\":-1.5}}}}}", vhs09);
  CHECK_EDIT("original", edits,
             "{\"set\":{\"modules\":[{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.0}}}]}}");
  CHECK_EDIT("original", "{\"mul\":{\"masterMix\":0.5}}", "{\"set\":{\"masterMix\":0.5}}");
  /* Applied as set, trim, mul whatever their order in the text. */
  CHECK_EDIT("original",
             "{\"mul\":{\"masterMix\":0.5},\"trim\":{\"masterMix\":-0.2},\"set\":{\"masterMix\":0.6}}",
             "{\"set\":{\"masterMix\":0.2}}");
  /* A module type the recipe does not hold: nothing changes. */
  CHECK_EDIT("original", "{\"trim\":{\"modules\":{\"film\":{\"macro\":{\"grain\":0.5}}}}}", NULL);
  /* Two VHS modules: only the first is edited. */
  snprintf(edits, sizeof edits,
           "{\"set\":{\"modules\":[{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.1}}},"
           "{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.1}}}]},"
           "\"trim\":{\"modules\":{\"vhs\":{\"macro\":{\"noise\":0.2}}}}}");
  snprintf(same, sizeof same,
           "{\"set\":{\"modules\":[{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.3}}},"
           "{\"type\":\"vhs\",\"params\":{\"macro\":{\"noise\":0.1}}}]}}");
  CHECK_EDIT("original", edits, same);
  /* set removes modules and optional blocks. */
  CHECK_EDIT("vhs-clean-sp", "{\"set\":{\"modules\":[],\"fill\":null,\"sourceFormat\":null}}",
             "{\"set\":{\"modules\":[],\"sourceFormat\":null}}");
  char* cleared = kn_recipe_from_preset("vhs-clean-sp", "{\"set\":{\"modules\":[]}}");
  CHECK(cleared != NULL && strstr(cleared, "\"modules\": []") != NULL);
  kn_string_free(cleared);
  /* A value left on auto (null) takes the trimmed number unlimited. */
  CHECK_EDIT("vhs-clean-sp", "{\"trim\":{\"modules\":{\"vhs\":{\"advanced\":{\"lumaSmear\":0.4}}}}}",
             "{\"set\":{\"modules\":{\"vhs\":{\"advanced\":{\"lumaSmear\":0.4}}}}}");
  CHECK_EDIT("vhs-clean-sp", "{\"trim\":{\"modules\":{\"vhs\":{\"advanced\":{\"lumaSmear\":1.7}}}}}",
             "{\"set\":{\"modules\":{\"vhs\":{\"advanced\":{\"lumaSmear\":1.7}}}}}");
  /* Integer members stay integers, so an edited seed or line count still reads. */
  CHECK_EDIT("original", "{\"set\":{\"seed\":1000},\"mul\":{\"seed\":2}}", "{\"set\":{\"seed\":2000}}");
  CHECK_EDIT("original", "{\"set\":{\"seed\":123456789},\"mul\":{\"seed\":1}}",
             "{\"set\":{\"seed\":123456789}}");
  CHECK_EDIT("original",
             "{\"set\":{\"sourceFormat\":{\"lines\":480,\"tvLines\":240}},"
             "\"mul\":{\"sourceFormat\":{\"lines\":0.3}}}",
             "{\"set\":{\"sourceFormat\":{\"lines\":144,\"tvLines\":240}}}");
  CHECK(kn_recipe_from_preset("original", "{\"set\":{\"seed\":7},\"mul\":{\"seed\":0.5}}") == NULL);
  CHECK_ERR_PREFIX("рецепт с правками не собрался: ");
  kn_string_free(neutral);
}

static void test_recipe_add_overlay(void) {
  const char* two =
      "{\"name\":\"t\",\"modules\":[{\"type\":\"overlay\",\"params\":{\"rec\":1.0}},"
      "{\"type\":\"finish\",\"params\":{\"fade\":0.5}},"
      "{\"type\":\"overlay\",\"params\":{\"rec\":0.5}}]}";
  char* out = kn_recipe_add_overlay(two, "osd-camette-1987");
  CHECK(out != NULL && kn_last_error() == NULL);
  CHECK(count_of(out, "\"type\": \"overlay\"") == 1);
  CHECK(count_of(out, "\"type\": \"finish\"") == 1);
  const char* fin = strstr(out, "\"type\": \"finish\"");
  const char* ov = strstr(out, "\"type\": \"overlay\"");
  CHECK(fin != NULL && ov != NULL && fin < ov);
  CHECK(strstr(out, "\"date\": \"12 07 1987\"") != NULL);
  kn_string_free(out);
  CHECK(kn_recipe_add_overlay(two, "") == NULL);
  CHECK_ERR("нет пресета разметки «»");
  CHECK(kn_recipe_add_overlay(two, "original") == NULL);
  CHECK_ERR("нет пресета разметки «original»");
  CHECK(kn_recipe_add_overlay("[", "osd-camette-1987") == NULL);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  /* A preset without overlays leaves none. */
  out = kn_recipe_add_overlay(two, "vhs-clean-sp");
  CHECK(out != NULL && count_of(out, "\"type\": \"overlay\"") == 0);
  kn_string_free(out);
}

/* ---- GPU switch, worker pool, audio ---- */

static void test_gpu_switch(void) {
  fail_once();
  CHECK(!kn_set_gpu(0));
  CHECK(!kn_gpu_available());
  CHECK_ERR("изображение не загружено");
  CHECK(kn_gpu_name() == NULL);
  CHECK(kn_last_error() == NULL);
  /* Switched on, the answer is whether this thread has a device; without one, renders
   * take the CPU pipeline and match the switched-off render. */
  const int available = kn_set_gpu(1);
  CHECK(kn_gpu_available() == available);
  char* name = kn_gpu_name();
  CHECK((name != NULL) == available);
  kn_string_free(name);
  uint8_t* on = render8(kFade, 0, 30.0f);
  kn_set_gpu(0);
  uint8_t* off = render8(kFade, 0, 30.0f);
  kn_set_gpu(1);
  if (!available) CHECK(same8(on, off));
  free(on);
  free(off);
}

static void test_audio(void) {
  float s[12];
  for (int i = 0; i < 12; ++i) s[i] = (float)i * 0.05f - 0.3f;
  float copy[12];
  memcpy(copy, s, sizeof s);
  CHECK(kn_audio_process(NULL, s, 1, 0) == 1);
  CHECK_ERR("обработчик звука не создан");
  KNAudio* off = kn_audio_create("{\"name\":\"t\",\"audio\":{\"enabled\":false}}", 0, NAN);
  CHECK(off != NULL && kn_audio_is_neutral(off));
  CHECK(kn_audio_process(off, NULL, 1, 0) == 1);
  CHECK_ERR("обработчик звука не создан");
  CHECK(kn_audio_process(off, s, 12, 0) == 0);
  CHECK(memcmp(s, copy, sizeof s) == 0);
  kn_audio_free(off);
  CHECK(kn_audio_create("{", 2, 48000.0f) == NULL);
  CHECK_ERR_PREFIX("не удалось разобрать пресет: ");
  CHECK(kn_audio_create(NULL, 2, 48000.0f) == NULL);
  CHECK_ERR("рецепт: передан NULL");
  /* A treating processor changes the sound; twelve channels are taken as eight. */
  char* preset = kn_recipe_from_preset("vhs-clean-sp", NULL);
  KNAudio* tape = kn_audio_create(preset, 12, 44100.0f);
  CHECK(tape != NULL && !kn_audio_is_neutral(tape));
  float block[8 * 64];
  for (int i = 0; i < 8 * 64; ++i) block[i] = 0.25f * sinf((float)i * 0.1f);
  float before[8 * 64];
  memcpy(before, block, sizeof block);
  CHECK(kn_audio_process(tape, block, 64, 0) == 0);
  CHECK(memcmp(block, before, sizeof block) != 0);
  kn_audio_free(tape);
  kn_string_free(preset);
}

/* ---- threads ---- */

struct RenderJob {
  uint8_t out[128];
};

static void* render_job(void* arg) {
  struct RenderJob* job = arg;
  uint8_t* p = render8("{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"vignette\":0.8,"
                       "\"tintAmount\":0.5,\"shadowTint\":[1.2,1,0.8]}}],\"masterMix\":0.7}",
                       3, 25.0f);
  memcpy(job->out, p, 128);
  free(p);
  return NULL;
}

static void test_concurrent_renders(void) {
  struct RenderJob jobs[6];
  pthread_t t[6];
  for (int i = 0; i < 6; ++i) CHECK(pthread_create(&t[i], NULL, render_job, &jobs[i]) == 0);
  for (int i = 0; i < 6; ++i) pthread_join(t[i], NULL);
  for (int i = 1; i < 6; ++i) CHECK(memcmp(jobs[0].out, jobs[i].out, 128) == 0);
}

/* ---- worker count ---- */

static uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

/* Renders a set of recipes and every factory preset on a pool of `workers` threads and
 * prints one digest of all results; the digest must not depend on the worker count. */
static int run_digest(uint32_t workers) {
  if (kn_set_max_threads(workers) != 0) {
    fprintf(stderr, "the pool was built before kn_set_max_threads\n");
    return 1;
  }
  enum { W = 301, H = 203 };
  uint64_t h = 1469598103934665603ull;
  const char* recipes[] = {
      kFade,
      "{\"name\":\"t\",\"basicTone\":{\"exposure\":0.4,\"contrast\":30,\"highlights\":-40,\"shadows\":25,"
      "\"whites\":10,\"blacks\":-15}}",
      "{\"name\":\"t\",\"modules\":[{\"type\":\"finish\",\"params\":{\"vignette\":0.7,\"fade\":0.2,"
      "\"saturation\":0.6,\"tintAmount\":0.8,\"shadowTint\":[1.1,1,0.9],"
      "\"highlightTint\":[0.9,1,1.2]}}],\"masterMix\":0.8,\"masterBlend\":\"screen\"}",
      "{\"name\":\"t\",\"sourceFormat\":{\"lines\":120,\"tvLines\":90,\"amount\":0.7},"
      "\"fill\":{\"color\":[0.2,0.3,0.1],\"amount\":0.25}}",
  };
  size_t count = sizeof recipes / sizeof recipes[0];
  uint8_t* frame = make_frame8(W, H, W * 4, 0);
  uint8_t* work = malloc((size_t)W * H * 4);
  for (size_t i = 0; i < count; ++i) {
    memcpy(work, frame, (size_t)W * H * 4);
    if (kn_process_frame_into(work, 0, work, 0, W, H, 0, recipes[i], 12, 30.0f) != 0) return 1;
    h = fnv1a(h, work, (size_t)W * H * 4);
  }
  char* index = kn_preset_index();
  for (char* line = index; line && *line;) {
    char* tab = strchr(line, '\t');
    char* end = strchr(line, '\n');
    *tab = '\0';
    char* recipe = kn_recipe_from_preset(line, NULL);
    memcpy(work, frame, (size_t)W * H * 4);
    if (recipe == NULL ||
        kn_process_frame_into(work, 0, work, 0, W, H, 1, recipe, 40, 25.0f) != 0) {
      return 1;
    }
    h = fnv1a(h, work, (size_t)W * H * 4);
    kn_string_free(recipe);
    line = end ? end + 1 : NULL;
  }
  kn_string_free(index);
  printf("%016llx\n", (unsigned long long)h);
  free(work);
  free(frame);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--digest") == 0) {
    return run_digest((uint32_t)strtoul(argv[2], NULL, 10));
  }
  /* The pool is built once, before any parallel work, and never again. */
  CHECK(kn_set_max_threads(3) == 0);
  CHECK(kn_set_max_threads(3) == 1);
  CHECK(kn_set_max_threads(0) == 1);

  test_version_and_null_handles();
  test_last_error_lifecycle();
  test_last_error_per_thread();
  test_argument_messages();
  test_images_and_export();
  test_cancelled_load();
  test_render_sizes();
  test_process_frame();
  test_process_frame_into();
  test_process_f32();
  test_time_windows_and_rates();
  test_fill_blend_solo_finish_events();
  test_preset_texts();
  test_recipe_from_preset();
  test_recipe_add_overlay();
  test_gpu_switch();
  test_audio();
  test_concurrent_renders();

  if (g_failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", g_failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
