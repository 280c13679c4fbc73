<?php
// Entry page of the sample web application.
require_once __DIR__ . '/lib/db.inc';
$title = 'Varellion';
include __DIR__ . '/views/page.tpl';
