<?php
// Recorded as htdocs\varellion\varellion_php\lib\helpers.php: names are lower-cased.
function h(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES);
}
