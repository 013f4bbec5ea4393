// The dashboard's chart of repairs per status, drawn by chart.js from the table beside it: the table stays the
// source of the figures (readable without the script and by screen readers), the chart is the picture of it.
(function () {
  'use strict';

  // The colour of each status, as its badges show it.
  const COLOURS = {
    'devis': '#7c3aed', 'reçu': '#0284c7', 'diagnostic': '#0e7490', 'en_attente_pièces': '#d97706',
    'en_cours': '#4338ca', 'prêt': '#15803d', 'livré': '#64748b', 'annulé': '#dc2626'
  };

  function drawChart(table) {
    const canvas = document.querySelector(table.dataset.statusChart);
    const rows = Array.from(table.querySelectorAll('tbody tr[data-status]'));
    if (!window.Chart || !canvas || !rows.length)
      return;
    const labels = rows.map(function (row) { return row.cells[0].textContent.trim(); });
    const counts = rows.map(function (row) { return Number(row.cells[1].textContent); });
    const colours = rows.map(function (row) { return COLOURS[row.dataset.status] || '#94a3b8'; });
    canvas.parentElement.hidden = false;
    const reduceMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    new window.Chart(canvas, {
      type: 'doughnut',
      data: {labels: labels, datasets: [{data: counts, backgroundColor: colours, borderWidth: 1}]},
      options: {
        maintainAspectRatio: false,
        animation: reduceMotion ? false : {duration: 400},
        plugins: {legend: {position: 'bottom'}}
      }
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('table[data-status-chart]').forEach(drawChart);
  });
})();
