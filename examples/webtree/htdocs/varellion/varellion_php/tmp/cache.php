<?php
// Lies in a work directory (tmp), which the checksum run does not enter.
return [];
