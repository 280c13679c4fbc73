-- A schema as its users write it: statements the author took out inside remarks,
-- remarks after terminators, every DELIMITER form, routines with remarks and
-- blank lines, and an export's own transaction
CREATE TABLE a (x INT, y INT DEFAULT 0);
/*
INSERT INTO a (x) VALUES (1);
DROP TABLE a;
*/
INSERT INTO a (x) VALUES (2);
/* don't "quote" me; */
INSERT INTO a (x) VALUES (3); /* four */
INSERT INTO a (x) VALUES (5);/* six */
INSERT INTO a (x) VALUES (7); # eight
CREATE TABLE notes (id INT PRIMARY KEY, body TEXT);
INSERT INTO notes VALUES (1, 'two
lines; -- no remark /* nor this */');
delimiter ':'
CREATE PROCEDURE add_note(IN n INT)
BEGIN
    -- the caller's number

    INSERT INTO notes VALUES (n, 'from a procedure; with a semicolon');
    /* a remark
       over lines */
    SELECT COUNT(*) INTO @c FROM notes;
END:
delimiter "$$"
CREATE FUNCTION twice(n INT) RETURNS INT DETERMINISTIC
BEGIN
    # a hash remark
    RETURN n * 2; -- doubled
END$$
delimiter //
CREATE TRIGGER notes_ai AFTER INSERT ON notes FOR EACH ROW
BEGIN
    INSERT INTO a (x) VALUES (NEW.id + 100);
END//
DELIMITER ;
CALL add_note(9);
INSERT INTO a (x) VALUES (twice(21));

-- phpMyAdmin's export
SET SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";
SET AUTOCOMMIT = 0;
START TRANSACTION;
SET time_zone = "+00:00";
/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;
CREATE TABLE `pma` (
  `id` int(11) NOT NULL,
  `name` varchar(20) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `pma` (`id`, `name`) VALUES
(1, 'eins'),
(2, 'zwei');
ALTER TABLE `pma`
  ADD PRIMARY KEY (`id`);
COMMIT;

/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;
