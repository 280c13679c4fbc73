-- MySQL dump 10.19  Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)
--
-- Host: localhost    Database: shop
-- ------------------------------------------------------
-- Server version	10.11.6-MariaDB-0+deb12u1

/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;
/*!40101 SET NAMES utf8mb4 */;
/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;
/*!40103 SET TIME_ZONE='+00:00' */;
/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;
/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;
/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;
/*!50503 select CONCAT('storage engine: ', @@default_storage_engine) as INFO */;

--
-- Table structure for table `customer`
--

DROP TABLE IF EXISTS `customer`;
/*!40101 SET @saved_cs_client     = @@character_set_client */;
/*!40101 SET character_set_client = utf8 */;
CREATE TABLE `customer` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `name` varchar(40) NOT NULL, -- as the shop shows it
  `note` varchar(80) DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=4 DEFAULT CHARSET=latin1;
/*!40101 SET character_set_client = @saved_cs_client */;

--
-- Dumping data for table `customer`
--

LOCK TABLES `customer` WRITE;
/*!40000 ALTER TABLE `customer` DISABLE KEYS */;
INSERT INTO `customer` VALUES (1,'O\'Brien','says \"hi\"; -- not a remark'),(2,'back\\slash',NULL),(3,'it''s',"dq's");
/*!40000 ALTER TABLE `customer` ENABLE KEYS */;
UNLOCK TABLES;

# the audit table, filled by the trigger
DROP TABLE IF EXISTS `audit`;
CREATE TABLE `audit` (`customer_id` int(11) NOT NULL, `what` varchar(20) NOT NULL) ENGINE=InnoDB; # done
CREATE TABLE `orders` (`id` int NOT NULL, `customer_id` int NOT NULL, PRIMARY KEY (`id`)); -- the orders
CREATE TABLE `stock` (`item` varchar(10) NOT NULL, `count` int NOT NULL);

--
-- Temporary table structure for view `customer_names`
--
# the view of all names
/*!50001 CREATE VIEW `customer_names` AS SELECT `name` FROM `customer` */;
SELECT * FROM `customer`;
SHOW TABLES;

/*!50003 SET @saved_cs_client      = @@character_set_client */ ;
/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;
/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION' */ ;
DELIMITER ;;
/*!50003 CREATE*/ /*!50003 TRIGGER `customer_ai` AFTER INSERT ON `customer` FOR EACH ROW BEGIN
  -- every new customer is noted
  INSERT INTO `audit` VALUES (NEW.`id`, 'insert'); # with its id
END */;;
DELIMITER ;
/*!50003 SET sql_mode              = @saved_sql_mode */ ;

--
-- Dumping routines for database 'shop'
--
/*!50003 DROP PROCEDURE IF EXISTS `add_order` */;
DELIMITER ;;
CREATE PROCEDURE `add_order`(IN o INT, IN c INT)
BEGIN
  -- don't forget the stock
  INSERT INTO `orders` VALUES (o, c);
  UPDATE `stock` SET `count` = `count` - 1 WHERE `item` = 'widget';
  SELECT o AS `order`;
  SELECT c AS `customer`;
END ;;
DELIMITER ;
/*!50003 DROP FUNCTION IF EXISTS `order_count` */;
DELIMITER $$
CREATE FUNCTION `order_count`(c INT) RETURNS int(11)
    READS SQL DATA
BEGIN
  DECLARE n INT;
  SELECT COUNT(*) INTO n FROM `orders` WHERE `customer_id` = c;
  RETURN n;
END $$
DELIMITER ;

INSERT INTO `stock` VALUES ('widget', 10);
INSERT INTO `customer` VALUES (4, 'Neu', NULL);
CALL `add_order`(100, 4);
CALL `add_order`(101, 4);
INSERT INTO `orders` VALUES (102, `order_count`(4));
/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;
/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;
/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;
/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;
/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;
/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;

-- Dump completed on 2026-12-19 10:00:00
