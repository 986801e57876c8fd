// The page's side of platform::WebDevice: the canvas, the keys, the waits, the
// beep and the voice. The C++ side calls the functions below, and hands over
// at each program's start what both sides must agree on (the screen's size and
// colours, the beep); the page fills the test hook window.fractions with what
// it shows.
mergeInto(LibraryManager.library, {
  $FD__postset: 'FD.init();',
  $FD: {
    canvas: null,
    context: null,
    image: null, // the screen's pixels, the canvas's size, once a program starts
    palette: [],
    beepShape: null, // {level, frequency, seconds, rampSeconds}
    keys: [], // taken keys not yet read: {bytes, timeStamp}, in order
    wakeUp: null, // the sleeping program's wake-up while it waits for a key
    timer: 0, // its deadline
    taken: [], // keys the program read since its last present
    painted: [], // keys whose present waits for its frame
    paintRequested: false,
    lastKeyTime: 0, // the last key the program read
    sentences: [], // what the voice says next, a sentence each: {text, rate}
    speaking: false, // a sentence is being heard
    speechGeneration: 0, // bumped by each stop: a stopped sentence's end starts nothing
    handOver: null, // {from, keyTime} until the next program presents
    soundOn: true,
    audio: null,
    tone: null,
    keyScratch: 0,
    wordsRead: false, // a key was read since the screen reader's words were given

    // Each colour as one RGBA pixel of the canvas's image, in the machine's
    // byte order.
    paletteWords: function(colours) {
      var bytes = new Uint8Array(4 * colours.length);
      colours.forEach(function(colour, i) {
        bytes.set([colour[0], colour[1], colour[2], 255], i * 4);
      });
      return new Uint32Array(bytes.buffer);
    },

    hook: function() {
      if (!window.fractions) window.fractions = {};
      return window.fractions;
    },

    init: function() {
      // What the page around the screen (page/page.js) asks of the programs.
      window.fractionsPage = {
        // The name a picture of the screen is saved under; null while the
        // lessons are loading.
        screenshotName: function() {
          return runtimeInitialized ? UTF8ToString(_fractions_screenshot_name()) : null;
        },
        // A key of the page's own (the key pad, the toolbar's F1 to F3) by the
        // names a KeyboardEvent gives it: it reaches the program as a typed one.
        typeKey: function(key, code) {
          if (runtimeInitialized) FD.feedKey(key, code || '', 0, performance.now());
        },
      };
      // Leaving now would lose the test or the worksheet under way.
      window.addEventListener('beforeunload', function(event) {
        if (!FD.underWay) return;
        event.preventDefault();
        event.returnValue = '';
      });
      var hook = FD.hook();
      if (!hook.ready) hook.ready = new Promise(function(resolve) { FD.resolveReady = resolve; });
      hook.frames = 0;
      hook.lastFrameTime = 0;
      hook.program = '';
      hook.palette = FD.palette;
      FD.words = FD.paletteWords(FD.palette);
      hook.keyToFrame = [];
      hook.handOvers = [];
      hook.ended = false;
      hook.offer = null;
      hook.underWay = false;
      if (typeof document === 'undefined') return;
      var loading = document.getElementById('loading-text');
      if (loading) loading.textContent = 'Starting the lessons\u2026';
      FD.canvas = document.getElementById('screen');
      if (!FD.canvas) return;
      FD.context = FD.canvas.getContext('2d', { alpha: false });
      FD.canvas.addEventListener('keydown', FD.keyDown);
      // Web Audio may start only from a user's gesture: the first one.
      ['keydown', 'pointerdown', 'touchstart'].forEach(function(type) {
        window.addEventListener(type, FD.wakeAudio, true);
      });
    },

    // A running audio context keeps an audio thread busy even in silence:
    // it runs only while a tone sounds.
    wakeAudio: function() {
      if (FD.audio) return;
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        FD.audio = new Context();
        FD.audio.suspend();
      } catch (e) {
        FD.audio = null;
      }
    },

    keyDown: function(event) {
      if (event.isComposing) return;
      // Nothing reaches the lessons behind a view over them (page/page.js).
      if (document.querySelector('.overlay:not([hidden])')) return;
      if (event.altKey && event.key === 'Enter') {
        event.preventDefault();
        if (!event.repeat) {
          var button = document.getElementById('fullscreen');
          if (button) button.click();
        }
        return;
      }
      if (event.key === 'PrintScreen') {
        var shot = document.getElementById('screenshot');
        if (shot) shot.click();
        return;
      }
      var modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.metaKey ? 4 : 0);
      if (FD.feedKey(event.key || '', event.code || '', modifiers, event.timeStamp)) {
        event.preventDefault();
      }
    },

    // Every key the program reads comes in here, typed or pressed on the
    // page: false when the program does not take it (the browser's key).
    feedKey: function(keyName, codeName, modifiers, timeStamp) {
      if (!FD.keyScratch) FD.keyScratch = _malloc(256);
      var key = FD.keyScratch;
      var code = key + 64;
      var out = key + 128;
      stringToUTF8(keyName, key, 64);
      stringToUTF8(codeName, code, 64);
      var length = _fractions_key_press(key, code, modifiers, out, 16);
      if (length < 0) return false;
      if (length === 0) {
        FD.beep();
        FD.cannotType(keyName);
        return true;
      }
      FD.keys.push({ bytes: HEAPU8.slice(out, out + length), timeStamp: timeStamp });
      FD.wake();
      return true;
    },

    // A character the lessons' code page has no letter for is said, not only
    // beeped at: on a phone's keyboard the beep alone tells nothing.
    cannotType: function(keyName) {
      if (Array.from(keyName).length !== 1 || typeof document === 'undefined') return;
      var status = document.getElementById('status');
      if (status) {
        status.textContent = '\u201c' + keyName + '\u201d cannot be typed here: the lessons ' +
          'have no such letter.';
      }
      // The wait goes on: told again, a text field drops what it kept.
      var offer = FD.hook().offer;
      if (offer && FD.canvas) {
        offer = Object.assign({}, offer, { keysWaiting: FD.keys.length });
        FD.canvas.dispatchEvent(new CustomEvent('fractions-keys', { detail: offer }));
      }
    },

    wake: function() {
      if (!FD.wakeUp) return;
      var wakeUp = FD.wakeUp;
      FD.wakeUp = null;
      clearTimeout(FD.timer);
      wakeUp();
    },

    beep: function() {
      if (!FD.soundOn || !FD.audio || !FD.beepShape) return;
      var audio = FD.audio;
      var shape = FD.beepShape;
      // A new beep starts the tone again rather than sounding over the last.
      if (FD.tone) {
        FD.tone.onended = null;
        try { FD.tone.stop(); } catch (e) {}
      }
      var oscillator = audio.createOscillator();
      var gain = audio.createGain();
      oscillator.type = 'square';
      oscillator.frequency.value = shape.frequency;
      oscillator.connect(gain);
      gain.connect(audio.destination);
      FD.tone = oscillator;
      oscillator.onended = function() {
        if (FD.tone !== oscillator) return;
        FD.tone = null;
        audio.suspend();
      };
      audio.resume().then(function() {
        if (FD.tone !== oscillator) return;
        var now = audio.currentTime;
        var end = now + shape.seconds;
        gain.gain.setValueAtTime(0, now);
        gain.gain.linearRampToValueAtTime(shape.level, now + shape.rampSeconds);
        gain.gain.setValueAtTime(shape.level, end - shape.rampSeconds);
        gain.gain.linearRampToValueAtTime(0, end);
        oscillator.start(now);
        oscillator.stop(end);
      }, function() {});
    },

    paintFrame: function() {
      FD.paintRequested = false;
      var hook = FD.hook();
      // The frame's callbacks run just before it is painted.
      var now = performance.now();
      for (var i = 0; i < FD.painted.length; ++i) hook.keyToFrame.push(now - FD.painted[i]);
      FD.painted = [];
    },
  },

  fractions_device_open__deps: ['$FD'],
  fractions_device_open: function(program, palette, colourCount, width, height, beepLevel,
    beepFrequency, beepSeconds, beepRampSeconds) {
    var colours = [];
    for (var i = 0; i < colourCount; ++i) {
      var rgb = palette + i * 3;
      colours.push([HEAPU8[rgb], HEAPU8[rgb + 1], HEAPU8[rgb + 2]]);
    }
    FD.palette = colours;
    FD.words = FD.paletteWords(colours);
    FD.beepShape = {
      level: beepLevel,
      frequency: beepFrequency,
      seconds: beepSeconds,
      rampSeconds: beepRampSeconds
    };
    if (FD.context && (!FD.image || FD.image.width !== width || FD.image.height !== height)) {
      // The page fits the canvas to the window by its size (page/page.js).
      FD.canvas.width = width;
      FD.canvas.height = height;
      FD.image = FD.context.createImageData(width, height);
    }
    // A new program reads only the keys typed to it, as a new window would.
    FD.keys = [];
    FD.taken = [];
    FD.underWay = false;
    var hook = FD.hook();
    hook.underWay = false;
    hook.palette = colours;
    hook.program = UTF8ToString(program);
  },

  fractions_present__deps: ['$FD'],
  fractions_present: function(pixels) {
    if (!FD.image) return;
    var words = new Uint32Array(FD.image.data.buffer);
    var colours = FD.words;
    for (var i = 0; i < words.length; ++i) words[i] = colours[HEAPU8[pixels + i] & 3];
    FD.context.putImageData(FD.image, 0, 0);
    var hook = FD.hook();
    var now = performance.now();
    hook.frames += 1;
    hook.lastFrameTime = now;
    if (FD.handOver) {
      var ms = now - FD.handOver.keyTime;
      hook.handOvers.push({ from: FD.handOver.from, to: hook.program, ms: ms });
      FD.handOver = null;
    }
    if (FD.taken.length) {
      FD.painted = FD.painted.concat(FD.taken);
      FD.taken = [];
    }
    if (!FD.paintRequested && FD.painted.length) {
      FD.paintRequested = true;
      requestAnimationFrame(FD.paintFrame);
    }
    if (FD.resolveReady) {
      var loading = document.getElementById('loading');
      if (loading) loading.hidden = true;
      FD.resolveReady();
      FD.resolveReady = null;
    }
  },

  fractions_next_key__deps: ['$FD'],
  fractions_next_key: function(out, capacity) {
    if (!FD.keys.length) return -1;
    var key = FD.keys.shift();
    var length = Math.min(capacity, key.bytes.length);
    HEAPU8.set(key.bytes.subarray(0, length), out);
    FD.taken.push(key.timeStamp);
    FD.lastKeyTime = key.timeStamp;
    FD.wordsRead = true;
    return length;
  },

  fractions_wait_key__deps: ['$FD'],
  fractions_wait_key: function(milliseconds) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (FD.keys.length) {
        setTimeout(wakeUp, 0);
        return;
      }
      FD.wakeUp = wakeUp;
      if (milliseconds >= 0) {
        FD.timer = setTimeout(FD.wake, milliseconds);
      }
    });
  },

  fractions_beep__deps: ['$FD'],
  fractions_beep: function() { FD.beep(); },

  fractions_set_sound__deps: ['$FD'],
  fractions_set_sound: function(on) {
    FD.soundOn = on !== 0;
    FD.hook().soundOn = FD.soundOn;
    if (!FD.soundOn) {
      FD.sentences = [];
      FD.speaking = false;
      FD.speechGeneration += 1;
      if (window.speechSynthesis) window.speechSynthesis.cancel();
    }
  },

  // The voice is given one sentence at a time: a newer text takes the place
  // of the sentences still waiting, and the one being heard ends first, so
  // that the voice keeps up with the screen. One to be read `after` waits
  // behind them instead.
  fractions_speak__deps: ['$FD'],
  fractions_speak: function(text, pace, after) {
    if (!FD.soundOn || !window.speechSynthesis || !window.SpeechSynthesisUtterance) return;
    var sentences = UTF8ToString(text).match(/[^.!?:;]+[.!?:;]*\s*/g) || [];
    // A child's pace, slower, or the voice's own (quick for a young reader),
    // by the pace's number: usual, slow, fast.
    var rate = [0.8, 0.6, 1.0][pace] || 0.8;
    var given = sentences.map(function(sentence) {
      return { text: sentence.trim(), rate: rate };
    });
    FD.sentences = after ? FD.sentences.concat(given) : given;
    var next = function(generation) {
      if (generation !== FD.speechGeneration) return;
      var sentence = FD.sentences.shift();
      FD.speaking = sentence !== undefined;
      if (!FD.speaking) return;
      var utterance = new SpeechSynthesisUtterance(sentence.text);
      utterance.rate = sentence.rate;
      utterance.onend = utterance.onerror = function() { next(generation); };
      window.speechSynthesis.speak(utterance);
    };
    if (!FD.speaking) next(FD.speechGeneration);
  },

  // Whether a finger is the pupil's way in: the key pad is out.
  fractions_touch_in_use: function() {
    return window.fractions && window.fractions.padShown ? 1 : 0;
  },

  // Whether the browser has a voice at all.
  fractions_has_voice: function() {
    return window.speechSynthesis && window.SpeechSynthesisUtterance ? 1 : 0;
  },

  fractions_stop_speech__deps: ['$FD'],
  fractions_stop_speech: function() {
    FD.sentences = [];
    FD.speaking = false;
    FD.speechGeneration += 1;
    if (window.speechSynthesis) window.speechSynthesis.cancel();
  },

  // The next program's first present completes the entry, under that
  // program's own name.
  fractions_hand_over__deps: ['$FD'],
  fractions_hand_over: function(from) {
    FD.handOver = { from: UTF8ToString(from), keyTime: FD.lastKeyTime };
  },

  fractions_address_parameter: function(name, out, capacity) {
    var value = new URLSearchParams(window.location.search).get(UTF8ToString(name));
    if (value === null) return -1;
    return stringToUTF8(value, out, capacity);
  },

  // The page's key pad (page/page.js) lights the keys the wait takes; it
  // hears of them by an event on the canvas, and of whether keys still wait
  // to be read (a text field then keeps what was typed ahead).
  fractions_offer_keys__deps: ['$FD'],
  fractions_offer_keys: function(lit, textField, fieldText, fieldLimit, rowKeys, timed) {
    var offer = {
      timed: timed !== 0,
      lit: UTF8ToString(lit),
      textField: textField !== 0,
      fieldText: UTF8ToString(fieldText),
      fieldLimit: fieldLimit,
      rowKeys: UTF8ToString(rowKeys),
      keysWaiting: FD.keys.length,
    };
    FD.hook().offer = offer;
    if (FD.canvas) FD.canvas.dispatchEvent(new CustomEvent('fractions-keys', { detail: offer }));
  },

  // What newly appeared on the screen in words, for a screen reader: the
  // canvas is a picture to it. Each wait's words are added to the region,
  // which a screen reader announces as they come; the first after a key
  // starts it afresh.
  fractions_show_words__deps: ['$FD'],
  fractions_show_words: function(words) {
    var region = document.getElementById('screen-words');
    if (!region) return;
    var text = UTF8ToString(words);
    if (FD.wordsRead) {
      region.textContent = '';
      FD.wordsRead = false;
    }
    var part = document.createElement('p');
    part.textContent = text;
    region.appendChild(part);
    FD.hook().words = region.textContent;
  },

  fractions_set_work_under_way__deps: ['$FD'],
  fractions_set_work_under_way: function(underWay) {
    FD.underWay = underWay !== 0;
    FD.hook().underWay = FD.underWay;
  },

  fractions_show_status: function(text) {
    var status = document.getElementById('status');
    if (status) status.textContent = UTF8ToString(text);
  },

  fractions_wait_start_again__deps: ['$FD'],
  fractions_wait_start_again: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var ended = document.getElementById('ended');
      var button = document.getElementById('start-again');
      FD.hook().ended = true;
      if (ended) ended.hidden = false;
      if (button) button.focus();
      var again = function() {
        if (button) button.removeEventListener('click', again);
        if (ended) ended.hidden = true;
        FD.hook().ended = false;
        if (FD.canvas) FD.canvas.focus();
        wakeUp();
      };
      if (button) button.addEventListener('click', again);
    });
  },
});
