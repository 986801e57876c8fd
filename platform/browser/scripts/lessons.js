// What the page's scripts reach of the lessons' module once it is made: its
// memory, its in-memory files and the programs' own calls (page_calls.h), as
// the module gives them (make_page_calls.js). Until then, nothing: the
// functions below are for calls that come from the programs, or after.
export const lessons = {
  module: null,

  attach(module) {
    lessons.module = module;
  },

  // Whether the programs can take calls: the module has started.
  started() {
    return !!lessons.module && lessons.module.started();
  },

  get programs() {
    return lessons.module.programs;
  },

  get files() {
    return lessons.module.files;
  },

  get path() {
    return lessons.module.path;
  },

  // The absolute path of the names joined, as the module's file system
  // resolves them: each from the one before it, the first from the module's
  // working folder (no program enters the data folder).
  resolve(...names) {
    return lessons.module.resolve(...names);
  },

  // The text at `pointer` (UTF-8, up to the first NUL or `length` bytes).
  text(pointer, length) {
    return lessons.module.text(pointer, length);
  },

  // `text` into `capacity` bytes at `pointer`, NUL-terminated: the bytes
  // written, less the NUL.
  putText(text, pointer, capacity) {
    return lessons.module.putText(text, pointer, capacity);
  },

  // The module's memory as bytes, until it next grows.
  memory() {
    return lessons.module.memory();
  },

  // A copy of `length` bytes at `pointer`.
  bytes(pointer, length) {
    return lessons.module.memory().slice(pointer, pointer + length);
  },

  putBytes(bytes, pointer) {
    lessons.module.memory().set(bytes, pointer);
  },

  byteAt(pointer) {
    return lessons.module.memory()[pointer];
  },

  // The 32-bit word at `pointer`.
  wordAt(pointer) {
    return lessons.module.words()[pointer >> 2];
  },

  malloc(size) {
    return lessons.module.malloc(size);
  },

  free(pointer) {
    lessons.module.free(pointer);
  },

  // The message as C receives it: a string it frees, or 0.
  message(text) {
    return text ? lessons.module.newText(text) : 0;
  },

  // `bytes` in the module's memory for the length of `use(pointer)`.
  withBytes(bytes, use) {
    const pointer = lessons.malloc(Math.max(1, bytes.length));
    try {
      lessons.putBytes(bytes, pointer);
      return use(pointer);
    } finally {
      lessons.free(pointer);
    }
  },

  // A string the module handed out, freed.
  takeText(pointer) {
    const text = lessons.text(pointer);
    lessons.free(pointer);
    return text;
  },

  // Bytes the module handed out (a pointer, 0 for none, and a length), freed.
  takeBytes(pointer, length) {
    if (!pointer) return null;
    const bytes = lessons.bytes(pointer, length);
    lessons.free(pointer);
    return bytes;
  },
};
