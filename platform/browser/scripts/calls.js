// The page's side of the calls the programs make (page_calls.h, a function
// each, by the row's name): each takes the program's pointers and numbers,
// turns them into the page's values and hands them to the script that
// answers it. Those the program waits in return a promise.
import { files } from './files.js';
import { hook } from './hook.js';
import { keys } from './keys.js';
import { lessons } from './lessons.js';
import { padKeyLines } from './pad_keys.js';
import { printView } from './print.js';
import { screen } from './screen.js';
import { sound } from './sound.js';

// A message for C from a wait of the store: '' is none.
function toProgram(waiting) {
  return waiting.then((message) => lessons.message(message));
}

export const calls = {
  // The module gives itself, once, as it is made (lessons.js).
  attach(module) {
    lessons.attach(module);
  },

  fractions_device_open(program, palette, colourCount, width, height, beepLevel, beepFrequency,
    beepSeconds, beepRampSeconds) {
    const colours = [];
    for (let i = 0; i < colourCount; ++i) {
      const rgb = palette + i * 3;
      colours.push([lessons.byteAt(rgb), lessons.byteAt(rgb + 1), lessons.byteAt(rgb + 2)]);
    }
    screen.open(lessons.text(program), colours, width, height, {
      level: beepLevel,
      frequency: beepFrequency,
      seconds: beepSeconds,
      rampSeconds: beepRampSeconds,
    });
  },

  fractions_present(pixels) {
    screen.present(lessons.memory(), pixels);
  },

  fractions_pad_keys(out, capacity) {
    const lines = padKeyLines();
    if (new TextEncoder().encode(lines).length >= capacity) return -1;
    return lessons.putText(lines, out, capacity);
  },

  fractions_next_key(out, capacity) {
    return keys.next(out, capacity);
  },

  fractions_wait_key(milliseconds) {
    return keys.wait(milliseconds);
  },

  fractions_offer_keys(lit, textField, fieldText, fieldLimit, rowKeys, timed) {
    keys.offer({
      timed: timed !== 0,
      lit: lessons.text(lit),
      textField: textField !== 0,
      fieldText: lessons.text(fieldText),
      fieldLimit: fieldLimit,
      rowKeys: lessons.text(rowKeys),
    });
  },

  // Whether a finger is the pupil's way in: the key pad is out.
  fractions_touch_in_use() {
    return hook.padShown ? 1 : 0;
  },

  fractions_beep() {
    sound.beep();
  },

  fractions_set_sound(on) {
    sound.setOn(on !== 0);
    hook.soundOn = sound.on;
  },

  fractions_speak(text, pace, after) {
    sound.speak(lessons.text(text), pace, after !== 0);
  },

  fractions_stop_speech() {
    sound.stopSpeech();
  },

  fractions_has_voice() {
    return sound.hasVoice() ? 1 : 0;
  },

  fractions_show_words(words) {
    screen.showWords(lessons.text(words));
  },

  fractions_hand_over(from) {
    screen.handedOver(lessons.text(from));
  },

  fractions_set_work_under_way(underWay) {
    screen.setUnderWay(underWay !== 0);
  },

  fractions_address_parameter(name, out, capacity) {
    const value = screen.addressParameter(lessons.text(name));
    if (value === null) return -1;
    return lessons.putText(value, out, capacity);
  },

  fractions_show_status(text) {
    screen.showStatus(lessons.text(text));
  },

  fractions_wait_start_again() {
    return screen.waitStartAgain();
  },

  fractions_show_print_job(name, keptAs, printerBytes, printerLength, html, htmlLength) {
    printView.show({
      name: lessons.text(name),
      keptAs: lessons.text(keptAs), // "printouts/<name>.prn", or "" when it was not kept
      prn: lessons.bytes(printerBytes, printerLength),
      html: lessons.text(html, htmlLength),
      printRequests: 0, // how often its print dialog was asked for
    });
  },

  fractions_storage_load_all(folder, recordFile) {
    return toProgram(files.loadAll(lessons.text(folder), lessons.text(recordFile)));
  },

  fractions_storage_record_opened(name) {
    return toProgram(files.recordOpened(lessons.text(name)));
  },

  fractions_storage_record_written(name, offset, bytes, length) {
    // Copied now: the memory may be reused while the commit waits.
    const copy = lessons.bytes(bytes, length);
    return toProgram(files.recordWritten(lessons.text(name), offset, copy));
  },

  fractions_storage_record_closed(name) {
    files.recordClosed(lessons.text(name));
  },

  fractions_storage_file_replaced(name) {
    return toProgram(files.fileReplaced(lessons.text(name)));
  },

  fractions_storage_file_to_be_read(name) {
    return toProgram(files.fileToBeRead(lessons.text(name)));
  },

  fractions_storage_lines_appended(name, offset, bytes, length) {
    const copy = lessons.bytes(bytes, length);
    return toProgram(files.linesAppended(lessons.text(name), offset, copy));
  },

  fractions_storage_student(key, keyLength, name, nameLength) {
    files.student(lessons.bytes(key, keyLength), lessons.bytes(name, nameLength));
  },
};
