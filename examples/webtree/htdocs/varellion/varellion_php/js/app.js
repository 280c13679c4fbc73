// Client-side behaviour of the sample pages.
document.addEventListener('DOMContentLoaded', function () {
  document.body.classList.add('ready');
});
