// The show page's player: plays the exported video and steps through it by the show's cue
// points (where each slide's change begins, where a slide waits for the viewer), with the
// keys of the show window: Enter, Right and a click go on; Backspace and Left go back; Space
// and P pause; G opens Go To Slide; F full screen (Escape leaves it); C the captions.
(function () {
  'use strict';

  const root = document.getElementById('lumivue');
  if (!root) return;
  const q = (selector) => root.querySelector(selector);
  const video = q('.screen');
  const status = q('.status');
  const captionText = q('.caption-text');
  const strip = q('.strip');
  const list = strip.querySelector('ol');
  const endScreen = q('.end');
  const startButton = q('.start');
  const controls = {
    back: q('.back'), pause: q('.pause'), forward: q('.forward'), goto: q('.goto'),
    cc: q('.cc'), full: q('.full'), again: q('.again'),
  };

  let slides = [];
  let held = -1; // the slide stopped where it waits for the viewer
  let passed = -1; // a waiting slide the viewer sent on: it does not stop again
  let viewerPaused = false;
  let choosing = false; // Go To Slide is open
  let playAfterChoice = false;
  let ended = false;
  let needsStart = false; // the browser wants a gesture before it plays sound
  let shown = -1; // the slide the status names
  let idleTimer = 0;

  const nowMs = () => video.currentTime * 1000;

  // The slide on screen at 'ms': the last one whose change has begun.
  function slideAt(ms) {
    let i = 0;
    while (i + 1 < slides.length && slides[i + 1].startMs <= ms + 0.5) ++i;
    return i;
  }
  const onScreen = () => (held >= 0 ? held : slideAt(nowMs()));

  function refresh() {
    let state = 'playing';
    if (ended) state = 'ended';
    else if (held >= 0) state = 'waiting';
    else if (choosing) state = 'choosing';
    else if (needsStart) state = 'start';
    else if (video.paused) state = 'paused';
    root.dataset.state = state;
    // The pointer hides while the show plays, a slide waiting for the viewer included.
    root.classList.toggle('playing', state === 'playing' || state === 'waiting');
    const playing = state === 'playing';
    controls.pause.textContent = playing || state === 'waiting' ? 'Pause' : 'Play';
    startButton.hidden = !needsStart;
    endScreen.hidden = !ended;
    if (!slides.length) return;
    const i = onScreen();
    root.dataset.slide = String(i + 1);
    const s = slides[i];
    let text = 'Slide ' + (i + 1) + ' of ' + slides.length;
    if (state === 'waiting') text += ': press Enter or click to go on.';
    else if (state === 'paused' && viewerPaused)
      text = 'Slide Show paused at Slide no. ' + (s.index + 1) + ' ' + (s.file || '') +
        '. Press Space to resume.';
    else if (state === 'ended') text = 'End of the show.';
    if (status.textContent !== text) status.textContent = text;
    if (i !== shown) {
      shown = i;
      captionText.textContent = s.caption || '';
      list.querySelectorAll('button').forEach((b, k) => {
        if (k === i) b.setAttribute('aria-current', 'true');
        else b.removeAttribute('aria-current');
      });
    }
  }

  function play() {
    ended = false;
    const started = video.play();
    if (started && started.catch) {
      started.then(() => { needsStart = false; refresh(); }, (error) => {
        if (error && error.name === 'NotAllowedError') {
          needsStart = true;
          refresh();
          startButton.focus();
        }
      });
    }
    refresh();
  }

  // Shows slide 'i' from the start of its change, with its transition.
  function showSlide(i) {
    held = -1;
    passed = -1;
    viewerPaused = false;
    ended = false;
    shown = -1;
    video.currentTime = (slides[i].firstFrameMs + 1) / 1000;
    play();
  }

  function finish() {
    held = -1;
    viewerPaused = false;
    video.pause();
    ended = true;
    refresh();
    controls.again.focus();
  }

  function goOn() {
    if (!slides.length || choosing) return;
    if (needsStart) { needsStart = false; play(); return; }
    if (ended) return;
    const i = onScreen();
    if (i + 1 < slides.length) showSlide(i + 1);
    else finish();
  }

  function goBack() {
    if (!slides.length || choosing) return;
    if (ended) { showSlide(slides.length - 1); return; }
    const i = onScreen();
    showSlide(i > 0 ? i - 1 : slides.length - 1);
  }

  function togglePause() {
    if (!slides.length || ended || held >= 0 || choosing) return;
    if (video.paused) {
      viewerPaused = false;
      needsStart = false;
      play();
    } else {
      viewerPaused = true;
      video.pause();
    }
    refresh();
  }

  // Stops at a slide that waits for the viewer (the video holds it there for a while, then
  // goes on as the export did; the page waits instead).
  function hold(i) {
    held = i;
    video.pause();
    video.currentTime = (slides[i].waitAtMs + 1) / 1000;
    refresh();
  }

  // Every animation frame, and at each time update (a hidden tab draws no frames).
  function check() {
    if (!video.paused && slides.length && held < 0) {
      const ms = nowMs();
      const i = slideAt(ms);
      const s = slides[i];
      if (s.waits && i !== passed && ms >= s.waitAtMs) {
        passed = i;
        hold(i);
      } else if (i !== shown) {
        refresh();
      }
    }
  }
  function watch() {
    check();
    window.requestAnimationFrame(watch);
  }

  // Go To Slide: the thumbnails of every slide shown, the next one chosen first.
  function buildStrip() {
    slides.forEach((s, i) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.slide = String(i);
      const label = s.caption || s.file || '(blank)';
      button.title = (i + 1) + ': ' + label;
      if (s.thumb) {
        const img = document.createElement('img');
        img.src = s.thumb;
        img.alt = '';
        img.width = s.thumbWidth || 160;
        img.height = s.thumbHeight || 90;
        button.appendChild(img);
      }
      const number = document.createElement('span');
      number.textContent = String(i + 1);
      const name = document.createElement('span');
      name.textContent = label;
      button.append(number, name);
      button.addEventListener('click', () => {
        closeStrip(false);
        root.focus(); // the keys steer the show again
        showSlide(i);
      });
      item.appendChild(button);
      list.appendChild(item);
    });
  }
  const stripButtons = () => Array.from(list.querySelectorAll('button'));

  function openStrip() {
    if (!slides.length) return;
    choosing = true;
    playAfterChoice = !video.paused;
    video.pause();
    strip.hidden = false;
    controls.goto.setAttribute('aria-expanded', 'true');
    const next = Math.min(onScreen() + 1, slides.length - 1);
    const button = stripButtons()[next];
    refresh();
    button.focus();
    button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  function closeStrip(resume) {
    if (!choosing) return;
    choosing = false;
    strip.hidden = true;
    controls.goto.setAttribute('aria-expanded', 'false');
    if (resume) controls.goto.focus();
    if (resume && playAfterChoice && held < 0 && !ended) play();
    refresh();
  }

  function stripKey(event) {
    const buttons = stripButtons();
    const at = buttons.indexOf(document.activeElement);
    let to = -1;
    switch (event.key) {
      case 'ArrowRight': case 'ArrowDown': to = Math.min(at + 1, buttons.length - 1); break;
      case 'ArrowLeft': case 'ArrowUp': to = Math.max(at - 1, 0); break;
      case 'Home': to = 0; break;
      case 'End': to = buttons.length - 1; break;
      case 'Escape': case 'g': case 'G': closeStrip(true); return true;
      default: return at >= 0 && (event.key === 'Enter' || event.key === ' ');
    }
    buttons[to].focus();
    buttons[to].scrollIntoView({ block: 'nearest', inline: 'nearest' });
    event.preventDefault();
    return true;
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (root.requestFullscreen) {
      root.requestFullscreen().catch(() => {});
    } else if (video.webkitEnterFullscreen) {
      video.webkitEnterFullscreen();
    }
  }

  function toggleCaptions() {
    const track = video.textTracks && video.textTracks[0];
    if (!track) return;
    track.mode = track.mode === 'showing' ? 'hidden' : 'showing';
    controls.cc.setAttribute('aria-pressed', String(track.mode === 'showing'));
  }

  function pointerMoved() {
    root.classList.remove('idle');
    window.clearTimeout(idleTimer);
    idleTimer = window.setTimeout(() => root.classList.add('idle'), 2000);
  }

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (choosing && stripKey(event)) return;
    const onButton = event.target instanceof HTMLButtonElement;
    switch (event.key) {
      case 'Enter': if (onButton) return; goOn(); break;
      case 'ArrowRight': goOn(); break;
      case 'Backspace': case 'ArrowLeft': goBack(); break;
      case ' ': if (onButton) return; togglePause(); break;
      case 'p': case 'P': case 'Pause': togglePause(); break;
      case 'Escape': if (document.fullscreenElement) document.exitFullscreen().catch(() => {}); break;
      case 'g': case 'G': openStrip(); break;
      case 'f': case 'F': toggleFullScreen(); break;
      case 'c': case 'C': toggleCaptions(); break;
      default: return;
    }
    event.preventDefault();
  });
  video.addEventListener('click', goOn);
  video.addEventListener('dblclick', (event) => event.preventDefault());
  root.addEventListener('mousemove', pointerMoved);
  root.addEventListener('focusin', pointerMoved);
  // A control clicked with the mouse gives the focus back, so that Enter and Space steer the
  // show again; from the keyboard it keeps it.
  root.querySelectorAll('.bar button').forEach((button) => button.addEventListener('click',
    (event) => { if (event.detail > 0) root.focus(); }));
  controls.back.addEventListener('click', goBack);
  controls.forward.addEventListener('click', goOn);
  controls.pause.addEventListener('click', togglePause);
  controls.goto.addEventListener('click', () => (choosing ? closeStrip(true) : openStrip()));
  controls.cc.addEventListener('click', toggleCaptions);
  controls.full.addEventListener('click', toggleFullScreen);
  controls.again.addEventListener('click', () => showSlide(0));
  startButton.addEventListener('click', () => { needsStart = false; play(); });
  ['play', 'pause', 'seeked', 'playing'].forEach((name) => video.addEventListener(name, refresh));
  video.addEventListener('timeupdate', check);
  video.addEventListener('ended', () => { if (!ended) finish(); });
  document.addEventListener('fullscreenchange', () => {
    controls.full.setAttribute('aria-pressed', String(!!document.fullscreenElement));
  });

  function loadCues() {
    const inline = document.getElementById('lumivue-cues');
    if (inline) return Promise.resolve(JSON.parse(inline.textContent));
    return fetch(root.dataset.cues).then((response) => {
      if (!response.ok) throw new Error(String(response.status));
      return response.json();
    });
  }

  loadCues().then((cues) => {
    slides = cues.slides || [];
    if (!slides.length) throw new Error('no slides');
    const track = video.textTracks && video.textTracks[0];
    if (track) track.mode = 'hidden'; // the captions are in the picture; the text on request
    buildStrip();
    pointerMoved();
    refresh();
    window.requestAnimationFrame(watch);
    play();
  }).catch(() => {
    root.dataset.state = 'broken';
    status.textContent = 'The slides of this page cannot be read here: open it from a web ' +
      'server, or export the show as one file (--single-file).';
  });
})();
