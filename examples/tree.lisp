; tree.lisp: a binary search tree of numbers, as nested lists.
; A tree is nil, or the list (value left right).

(define (node v l r) (cons v (cons l (cons r nil))))
(define (value t) (car t))
(define (left t) (car (cdr t)))
(define (right t) (car (cdr (cdr t))))

; The empty tree cannot be put into a list with cons, so a leaf's empty
; subtrees are written as the symbol none.
(define (empty t) (= t (quote none)))
(define (insert x t) (cond ((empty t) (node x (quote none) (quote none))) ((< x (value t)) (node (value t) (insert x (left t)) (right t))) (#t (node (value t) (left t) (insert x (right t))))))
(define (fromlist l t) (if (= l nil) t (fromlist (cdr l) (insert (car l) t))))
(define tree (fromlist (quote (50 30 70 20 40 60 80 35)) (quote none)))

(define (append a b) (if (= a nil) b (cons (car a) (append (cdr a) b))))
(define (inorder t) (if (empty t) nil (append (inorder (left t)) (cons (value t) (inorder (right t))))))
(inorder tree)
(define (contains x t) (cond ((empty t) #f) ((= x (value t)) #t) ((< x (value t)) (contains x (left t))) (#t (contains x (right t)))))
(contains 35 tree)
(contains 36 tree)
(define (max a b) (if (< a b) b a))
(define (depth t) (if (empty t) 0 (+ 1 (max (depth (left t)) (depth (right t))))))
(depth tree)
(define (size t) (if (empty t) 0 (+ 1 (+ (size (left t)) (size (right t))))))
(size tree)
