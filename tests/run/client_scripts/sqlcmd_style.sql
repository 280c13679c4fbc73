USE [shop]
GO
/****** Object:  Table [dbo].[customer]    Script Date: 19.12.2026 10:00:00 ******/
SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
CREATE TABLE [dbo].[customer](
	[id] [int] NOT NULL,
	[name] [nvarchar](40) NOT NULL, -- as the shop shows it
 CONSTRAINT [PK_customer] PRIMARY KEY CLUSTERED 
(
	[id] ASC
)WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON [PRIMARY]
) ON [PRIMARY]
GO
INSERT [dbo].[customer] ([id], [name]) VALUES (1, N'O''Brien');
INSERT [dbo].[customer] ([id], [name]) VALUES (2, N'go')
GO
/****** Object:  StoredProcedure [dbo].[add_customer] ******/
CREATE PROCEDURE [dbo].[add_customer] @id int, @name nvarchar(40)
AS
BEGIN
	SET NOCOUNT ON;
	-- one row; the caller commits
	INSERT INTO [dbo].[customer] ([id], [name]) VALUES (@id, @name);
END
GO
EXEC [dbo].[add_customer] 3, N'x
GO
y'
