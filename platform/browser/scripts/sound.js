// The beep (Web Audio) and the voice (Web Speech).
export const sound = {
  on: true,
  shape: null, // {level, frequency, seconds, rampSeconds}, from the programs
  audio: null,
  tone: null,
  sentences: [], // what the voice says next, a sentence each: {text, rate}
  speaking: false, // a sentence is being heard
  generation: 0, // bumped by each stop: a stopped sentence's end starts nothing

  // Web Audio may start only from a user's gesture: the first one.
  listen() {
    ['keydown', 'pointerdown', 'touchstart'].forEach((type) => {
      window.addEventListener(type, sound.wakeAudio, true);
    });
  },

  // A running audio context keeps an audio thread busy even in silence:
  // it runs only while a tone sounds.
  wakeAudio() {
    if (sound.audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      sound.audio = new Context();
      sound.audio.suspend();
    } catch (e) {
      sound.audio = null;
    }
  },

  beep() {
    if (!sound.on || !sound.audio || !sound.shape) return;
    const audio = sound.audio;
    const shape = sound.shape;
    // A new beep starts the tone again rather than sounding over the last.
    if (sound.tone) {
      sound.tone.onended = null;
      try {
        sound.tone.stop();
      } catch (e) {}
    }
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = shape.frequency;
    oscillator.connect(gain);
    gain.connect(audio.destination);
    sound.tone = oscillator;
    oscillator.onended = function() {
      if (sound.tone !== oscillator) return;
      sound.tone = null;
      audio.suspend();
    };
    audio.resume().then(function() {
      if (sound.tone !== oscillator) return;
      const now = audio.currentTime;
      const end = now + shape.seconds;
      gain.gain.setValueAtTime(0, now);
      gain.gain.linearRampToValueAtTime(shape.level, now + shape.rampSeconds);
      gain.gain.setValueAtTime(shape.level, end - shape.rampSeconds);
      gain.gain.linearRampToValueAtTime(0, end);
      oscillator.start(now);
      oscillator.stop(end);
    }, function() {});
  },

  setOn(on) {
    sound.on = on;
    if (!on) sound.stopSpeech();
  },

  hasVoice() {
    return !!(window.speechSynthesis && window.SpeechSynthesisUtterance);
  },

  // The voice is given one sentence at a time: a newer text takes the place
  // of the sentences still waiting, and the one being heard ends first, so
  // that the voice keeps up with the screen. One to be read `after` waits
  // behind them instead.
  speak(text, pace, after) {
    if (!sound.on || !sound.hasVoice()) return;
    const sentences = text.match(/[^.!?:;]+[.!?:;]*\s*/g) || [];
    // A child's pace, slower, or the voice's own (quick for a young reader),
    // by the pace's number: usual, slow, fast.
    const rate = [0.8, 0.6, 1.0][pace] || 0.8;
    const given = sentences.map((sentence) => ({ text: sentence.trim(), rate: rate }));
    sound.sentences = after ? sound.sentences.concat(given) : given;
    const next = function(generation) {
      if (generation !== sound.generation) return;
      const sentence = sound.sentences.shift();
      sound.speaking = sentence !== undefined;
      if (!sound.speaking) return;
      const utterance = new SpeechSynthesisUtterance(sentence.text);
      utterance.rate = sentence.rate;
      utterance.onend = utterance.onerror = function() { next(generation); };
      window.speechSynthesis.speak(utterance);
    };
    if (!sound.speaking) next(sound.generation);
  },

  stopSpeech() {
    sound.sentences = [];
    sound.speaking = false;
    sound.generation += 1;
    if (window.speechSynthesis) window.speechSynthesis.cancel();
  },
};
